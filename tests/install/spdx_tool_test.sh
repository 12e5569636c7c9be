#!/bin/bash
# tools/spdx on a copy of the tree: afterwards --check passes, a second run changes nothing,
# and each kind of file keeps what must come first (a "#!" line, an XML declaration) with
# the licence's line right after it, once, in the comment style of its language.
#
# usage: spdx_tool_test.sh SOURCE_DIR

set -u

. "$(dirname "$0")/common.sh"

if [ $# -ne 1 ]; then
    echo "usage: $0 SOURCE_DIR" >&2
    exit 2
fi
source_dir=$(cd "$1" && pwd) || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/spdx-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# A copy without git, as a release's tarball would be.
tree=$work/tree
mkdir -p "$tree"
if git -C "$source_dir" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
        (cd "$source_dir" && tar --null -T - -cf -) | tar -xf - -C "$tree"
else
    (cd "$source_dir" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$tree"
fi
# Files of each kind, made here so that the test does not hang on the tree's own.
mkdir -p "$tree/probe"
printf '#!/bin/sh\necho hi\n' >"$tree/probe/script"
chmod 755 "$tree/probe/script"
printf '<?xml version="1.0"?>\n<a/>\n' >"$tree/probe/file.xml"
printf '.TH X 1\n' >"$tree/probe/page.1.in"
printf 'int x;\n' >"$tree/probe/code.cpp"
printf 'set(x 1)\n' >"$tree/probe/CMakeLists.txt"
printf '# Hello\n' >"$tree/probe/notes.md"
printf '<?xml version="1.0"?>\n<p><copyright>Copyright 2020 Someone Else</copyright></p>\n' >"$tree/probe/theirs.xml"

"$tree/tools/spdx" >"$work/first.log" 2>&1
check "tools/spdx succeeds" [ $? -eq 0 ]
if "$tree/tools/spdx" --check >"$work/check.log" 2>&1; then
    pass "tools/spdx --check passes after tools/spdx"
else
    fail "tools/spdx --check passes after tools/spdx" "$(tail -n 5 "$work/check.log")"
fi
second=$("$tree/tools/spdx" 2>&1)
if [ -z "$second" ]; then
    pass "a second run of tools/spdx changes nothing"
else
    fail "a second run of tools/spdx changes nothing" "$second"
fi

tag='SPDX-License-Identifier: MIT'
problems=()
want_head() {
    local file=$1 want
    shift
    want=$(printf '%s\n' "$@")
    [ "$(head -n $# "$tree/$file")" = "$want" ] || problems+=("$file starts [$(head -n $# "$tree/$file" | paste -sd '|')]")
}
want_head probe/script '#!/bin/sh' "# $tag" 'echo hi'
want_head probe/file.xml '<?xml version="1.0"?>' "<!-- $tag -->" '<a/>'
want_head probe/page.1.in ".\\\" $tag" '.TH X 1'
want_head probe/code.cpp "// $tag" 'int x;'
want_head probe/CMakeLists.txt "# $tag" 'set(x 1)'
want_head probe/notes.md '# Hello'
grep -q SPDX "$tree/probe/theirs.xml" && problems+=("probe/theirs.xml got the line")
[ -x "$tree/probe/script" ] || problems+=("probe/script lost its mode")
# Across the tree: the line, as a comment line of its own, never twice in one file.
line_pattern='^(// |# |\.\\" |<!-- )SPDX-License-Identifier: MIT( -->)?$'
while IFS= read -r -d '' file; do
    [ "$(grep -cE "$line_pattern" "$file")" -le 1 ] || problems+=("${file#"$tree/"} has the line twice")
done < <(find "$tree" -type f -print0)
if [ ${#problems[@]} -eq 0 ]; then
    pass "each kind of file gets the line once, in its own comment style, after what must come first"
else
    fail "each kind of file gets the line once, in its own comment style, after what must come first" "${problems[@]}"
fi

verdict
