#!/bin/bash
# SPDX-License-Identifier: MIT
# BUILD_TESTING=OFF configures without GoogleTest: a configure in which CMake may not find
# GTest at all succeeds with the tests off, and the same configure with the tests on fails,
# which shows that the first one would have noticed a search for it.
#
# usage: configure_test.sh SOURCE_DIR

set -u

. "$(dirname "$0")/common.sh"

if [ $# -ne 1 ]; then
    echo "usage: $0 SOURCE_DIR" >&2
    exit 2
fi
source_dir=$(cd "$1" && pwd) || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/configure-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# No GTest: a required find_package(GTest) then stops the configure.
no_gtest=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DGTest_DIR="$work/nowhere")
if cmake -S "$source_dir" -B "$work/off" -DBUILD_TESTING=OFF "${no_gtest[@]}" >"$work/off.log" 2>&1; then
    if grep -q '^GTEST_\|^GTest_DIR:PATH=[^n]' "$work/off/CMakeCache.txt" || [ -e "$work/off/tests" ]; then
        fail "BUILD_TESTING=OFF configures without GoogleTest" "the tests or GTest are in the tree"
    else
        pass "BUILD_TESTING=OFF configures without GoogleTest"
    fi
else
    fail "BUILD_TESTING=OFF configures without GoogleTest" "$(tail -n 20 "$work/off.log")"
fi
if cmake -S "$source_dir" -B "$work/on" -DBUILD_TESTING=ON "${no_gtest[@]}" >"$work/on.log" 2>&1; then
    fail "BUILD_TESTING=ON without GoogleTest stops at the configure" "$(tail -n 5 "$work/on.log")"
else
    pass "BUILD_TESTING=ON without GoogleTest stops at the configure"
fi
# The older name still turns the tests off.
if cmake -S "$source_dir" -B "$work/old" -DCALVENTIDE_TESTS=OFF "${no_gtest[@]}" >"$work/old.log" 2>&1; then
    pass "CALVENTIDE_TESTS=OFF still configures without GoogleTest"
else
    fail "CALVENTIDE_TESTS=OFF still configures without GoogleTest" "$(tail -n 20 "$work/old.log")"
fi

verdict
