#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs the stand-in system commands against recording fakes of systemctl, loginctl,
# xdg-screensaver and xset, and checks which calls they make, their exit status and what
# they print.
#
# usage: commands_test.sh COMMANDS_DIR [COMMAND]
#   COMMANDS_DIR  the folder holding shutdown, LockWorkstation, apmctl and screen_blanker
#   COMMAND       run only the cases of this command
#
# Nothing real is ever powered off, suspended or locked: every case runs with a PATH whose
# only copies of those four tools are the fakes, and a case whose PATH would reach any other
# copy is refused before it runs.

set -u

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: $0 COMMANDS_DIR [COMMAND]" >&2
    exit 2
fi
commands=$(cd "$1" && pwd) || exit 2
only=${2:-}

tools=(systemctl loginctl xdg-screensaver xset notify-send)

work=$(mktemp -d "${TMPDIR:-/tmp}/commands-test.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# Each fake appends its name and arguments to $FAKE_LOG, one call a line, prints what
# FAKE_<TOOL>_STDOUT holds and exits with FAKE_<TOOL>_STATUS (0 when unset). With
# FAKE_<TOOL>_MULTILINE_FAILURE set it fails with status 4 after several lines on standard
# error, as systemctl does when it is refused: the first names the cause, a blank line
# follows, the last points to the logs. The fakes use
# only shell builtins, so they work on a PATH without the system folders.
fakes=$work/fakes
mkdir "$fakes"
for tool in "${tools[@]}"; do
    var=FAKE_$(printf '%s' "$tool" | tr 'a-z-' 'A-Z_')
    cat >"$fakes/$tool" <<EOF
#!/bin/sh
{ printf '%s' '$tool'; for a in "\$@"; do printf ' %s' "\$a"; done; printf '\n'; } >>"\${FAKE_LOG:?}"
[ -z "\${${var}_STDOUT:-}" ] || printf '%s\n' "\$${var}_STDOUT"
if [ -n "\${${var}_MULTILINE_FAILURE:-}" ]; then
    printf '%s\n' '$tool: the first line names the cause' '' '  See the system logs for details.' >&2
    exit 4
fi
exit "\${${var}_STATUS:-0}"
EOF
    chmod +x "$fakes/$tool"
done

# The PATH of a case: "all" puts the fakes first before the inherited PATH; a list of tool
# names gives a PATH holding only those fakes, so that the others are missing.
path_for() {
    if [ "$1" = all ]; then
        printf '%s' "$fakes:$PATH"
        return
    fi
    local dir=$work/only-${1// /-}
    dir=${dir%-}
    if [ ! -d "$dir" ]; then
        mkdir "$dir"
        local tool
        for tool in $1; do
            ln -s "$fakes/$tool" "$dir/$tool"
        done
    fi
    printf '%s' "$dir"
}

# Refuses to go on unless, on the given PATH, each of the tools is a fake or missing.
refuse_real_tools() {
    local path=$1 tool found
    for tool in "${tools[@]}"; do
        found=$(PATH=$path command -v "$tool")
        case $found in
        "" | "$fakes/$tool" | "$work"/only-*/"$tool") ;;
        *)
            echo "REFUSED: on PATH=$path, $tool resolves to $found, not to the fake; nothing was run" >&2
            exit 1
            ;;
        esac
    done
}

# The fakes must come first on the inherited PATH, or no case runs at all.
refuse_real_tools "$(path_for all)"
if [ "$(PATH=$(path_for all) command -v systemctl)" != "$fakes/systemctl" ]; then
    echo "REFUSED: systemctl does not resolve to the fake; nothing was run" >&2
    exit 1
fi

passed=0
failed=0

# check TITLE COMMAND STATUS CALLS STDERR TOOLS ENV [ARG...]
#   STATUS  the exit status, or "nonzero"
#   CALLS   the calls the fakes must have logged, in order, separated by "|" ("" for none)
#   STDERR  "none"; "usage" (the usage message on standard error); or an extended regular
#           expression that the single line on standard error must match after the
#           "COMMAND: " prefix
#   TOOLS   "all", or the names of the only fakes on PATH
#   ENV     space-separated NAME=VALUE settings (no spaces inside a value); DISPLAY is unset
#           unless given here
# A STDOUT variable set around the call gives an extended regular expression that standard
# output must match; otherwise standard output must be empty.
check() {
    local title=$1 command=$2 want_status=$3 want_calls=$4 want_stderr=$5 on_path=$6 settings=$7
    shift 7
    [ -z "$only" ] || [ "$only" = "$command" ] || return 0

    local path log out err status
    path=$(path_for "$on_path")
    refuse_real_tools "$path"
    log=$work/log
    out=$work/stdout
    err=$work/stderr
    : >"$log"
    # shellcheck disable=SC2086 # the settings are meant to split into NAME=VALUE words
    env -i HOME="$work" PATH="$path" FAKE_LOG="$log" $settings \
        "$commands/$command" "$@" >"$out" 2>"$err" </dev/null
    status=$?

    local problems=() calls lines
    if [ "$want_status" = nonzero ]; then
        [ "$status" -ne 0 ] || problems+=("exit status 0, wanted non-zero")
    else
        [ "$status" -eq "$want_status" ] || problems+=("exit status $status, wanted $want_status")
    fi

    calls=$(paste -sd '|' "$log")
    [ "$calls" = "$want_calls" ] || problems+=("calls [$calls], wanted [$want_calls]")

    lines=$(wc -l <"$err")
    case $want_stderr in
    none)
        [ ! -s "$err" ] || problems+=("unexpected standard error: $(head -c 300 "$err")")
        ;;
    usage)
        head -n 1 "$err" | grep -q "^usage: $command\\b" ||
            problems+=("no usage message on standard error: $(head -c 300 "$err")")
        ;;
    *)
        if [ "$lines" -ne 1 ] || [ "$(tail -c 1 "$err" | od -An -c | tr -d ' ')" != '\n' ]; then
            problems+=("standard error has $lines lines, wanted exactly one: $(head -c 300 "$err")")
        elif ! grep -Eq "^$command: ($want_stderr)" "$err"; then
            problems+=("standard error [$(cat "$err")] does not match [$command: $want_stderr]")
        fi
        ;;
    esac

    if [ -n "${STDOUT:-}" ]; then
        grep -Eq "$STDOUT" "$out" || problems+=("standard output [$(head -c 300 "$out")] does not match [$STDOUT]")
    elif [ -s "$out" ]; then
        problems+=("unexpected standard output: $(head -c 300 "$out")")
    fi

    if [ ${#problems[@]} -eq 0 ]; then
        passed=$((passed + 1))
        echo "PASS: $command: $title"
    else
        failed=$((failed + 1))
        echo "FAIL: $command: $title"
        local p
        for p in "${problems[@]}"; do
            echo "    $p"
        done
    fi
}

#     title                                            command         status  calls                                    stderr                                                            tools on PATH               environment                           arguments
check "no argument powers off"                         shutdown        0       "systemctl poweroff"                     none                                                              all                         ""
check "-r restarts"                                    shutdown        0       "systemctl reboot"                       none                                                              all                         ""                                    -r
check "an unknown option gets the usage"               shutdown        2       ""                                       usage                                                             all                         ""                                    -x
check "a word gets the usage"                          shutdown        2       ""                                       usage                                                             all                         ""                                    poweroff
check "an extra argument after -r gets the usage"      shutdown        2       ""                                       usage                                                             all                         ""                                    -r now
check "an empty argument gets the usage"               shutdown        2       ""                                       usage                                                             all                         ""                                    ""
check "a failing power-off is one line with all of the cause" shutdown  4       "systemctl poweroff"                     "cannot power off: systemctl poweroff failed \\(status 4\\): systemctl: the first line names the cause; See the system logs for details\\.$" all "FAKE_SYSTEMCTL_MULTILINE_FAILURE=1"
check "a failing restart is one line with all of the cause" shutdown    4       "systemctl reboot"                       "cannot restart: systemctl reboot failed \\(status 4\\): systemctl: the first line names the cause; See the system logs for details\\.$" all "FAKE_SYSTEMCTL_MULTILINE_FAILURE=1" -r
check "a silent failure still gets a line"             shutdown        1       "systemctl poweroff"                     "cannot power off: systemctl poweroff failed \\(status 1\\)$"    all                         "FAKE_SYSTEMCTL_STATUS=1"
check "no systemctl is one clear line"                 shutdown        nonzero ""                                       "cannot power off: systemctl is not installed"                   "loginctl xset"             ""
STDOUT="^usage: shutdown" \
check "--help prints the usage on standard output"     shutdown        0       ""                                       none                                                              all                         ""                                    --help
STDOUT="^Powering_off_now$" \
check "systemctl's own output passes through"          shutdown        0       "systemctl poweroff"                     none                                                              all                         "FAKE_SYSTEMCTL_STDOUT=Powering_off_now"

check "standby suspends"                               apmctl          0       "systemctl suspend"                      none                                                              all                         ""                                    standby
check "no argument gets the usage"                     apmctl          2       ""                                       usage                                                             all                         ""
check "another word gets the usage"                    apmctl          2       ""                                       usage                                                             all                         ""                                    suspend
check "an extra argument gets the usage"               apmctl          2       ""                                       usage                                                             all                         ""                                    standby now
check "a failing suspend is one line with all of the cause, and a notification" apmctl 4 "systemctl suspend|notify-send -a apmctl The computer could not stand by systemctl suspend failed (status 4): systemctl: the first line names the cause; See the system logs for details." "cannot suspend: systemctl suspend failed \\(status 4\\): systemctl: the first line names the cause; See the system logs for details\\.$" all "FAKE_SYSTEMCTL_MULTILINE_FAILURE=1" standby
check "without notify-send a failing suspend only says so" apmctl     4       "systemctl suspend"                      "cannot suspend: systemctl suspend failed \\(status 4\\): systemctl: the first line" "systemctl"                 "FAKE_SYSTEMCTL_MULTILINE_FAILURE=1"   standby
check "no systemctl is one clear line"                 apmctl          nonzero ""                                       "cannot suspend: systemctl is not installed"                     "loginctl xset"             ""                                    standby

check "locks through logind"                           LockWorkstation 0       "loginctl lock-session"                  none                                                              all                         ""
check "falls back when loginctl fails"                 LockWorkstation 0       "loginctl lock-session|xdg-screensaver lock" none                                                          all                         "FAKE_LOGINCTL_MULTILINE_FAILURE=1"
check "falls back when loginctl is missing"            LockWorkstation 0       "xdg-screensaver lock"                   none                                                              "xdg-screensaver systemctl" ""
check "both failing is one line with both causes, and a notification" LockWorkstation nonzero "loginctl lock-session|xdg-screensaver lock|notify-send -a LockWorkstation The session could not be locked loginctl lock-session failed (loginctl: the first line names the cause; See the system logs for details.); xdg-screensaver lock failed (xdg-screensaver: the first line names the cause; See the system logs for details.)" "cannot lock the session: loginctl lock-session failed \\(loginctl: the first line names the cause; See the system logs for details\\.\\); xdg-screensaver lock failed \\(xdg-screensaver: the first line names the cause; See the system logs for details\\.\\)$" all "FAKE_LOGINCTL_MULTILINE_FAILURE=1 FAKE_XDG_SCREENSAVER_MULTILINE_FAILURE=1"
check "loginctl failing without xdg-screensaver"       LockWorkstation nonzero "loginctl lock-session"                  "cannot lock the session: loginctl lock-session failed \\(status 5\\); xdg-screensaver is not installed" "loginctl" "FAKE_LOGINCTL_STATUS=5"
check "neither tool is one clear line"                 LockWorkstation nonzero ""                                       "cannot lock the session: loginctl is not installed; xdg-screensaver is not installed" "systemctl xset" ""
check "an argument gets the usage"                     LockWorkstation 2       ""                                       usage                                                             all                         ""                                    now

check "starts the screen saver on the display"         screen_blanker  0       "xset s activate"                        none                                                              all                         "DISPLAY=:77"
check "no DISPLAY is one clear line"                   screen_blanker  nonzero "notify-send -a screen_blanker The screen saver could not start DISPLAY is not set, so there is no X display to blank" "cannot start the screen saver: DISPLAY is not set"              all                         ""
check "an empty DISPLAY is one clear line"             screen_blanker  nonzero "notify-send -a screen_blanker The screen saver could not start DISPLAY is not set, so there is no X display to blank" "cannot start the screen saver: DISPLAY is not set"              all                         "DISPLAY="
check "a failing xset is one line with all of the cause, and a notification" screen_blanker 4 "xset s activate|notify-send -a screen_blanker The screen saver could not start xset s activate failed (status 4): xset: the first line names the cause; See the system logs for details." "cannot start the screen saver on :77: xset s activate failed \\(status 4\\): xset: the first line names the cause; See the system logs for details\\.$" all "DISPLAY=:77 FAKE_XSET_MULTILINE_FAILURE=1"
check "no xset is one clear line"                      screen_blanker  nonzero ""                                       "cannot start the screen saver on :77: xset is not installed"    "systemctl loginctl"        "DISPLAY=:77"
check "an argument gets the usage"                     screen_blanker  2       ""                                       usage                                                             all                         "DISPLAY=:77"                         activate

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
