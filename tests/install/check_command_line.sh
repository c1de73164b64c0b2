#!/usr/bin/env bash
# The program's options through the real binary: --version and --help need no
# display, an unknown argument is refused with the usage on stderr with or
# without one, and without a usable display the program says so in one line.
set -uo pipefail
program=$1
platform_plugins=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The texts checked are the Russian ones, their source, whatever the
# caller's language.
export LANGUAGE=ru
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Case: name | display | expected status | stdout must match | stderr must match | arguments
# display: none; unreachable (an X display where no server listens); noplatform
# (a Qt platform that does not exist); wayland (a Wayland session whose
# compositor is not there, no X display); offscreen
run_case() {
    local name=$1 display=$2 expected=$3 out_pattern=$4 err_pattern=$5
    shift 5
    local status
    if [ "$display" = none ]; then
        env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" "$@" \
            >"$work/out" 2>"$work/err" </dev/null
    elif [ "$display" = unreachable ]; then
        env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb DISPLAY=:4711 XDG_RUNTIME_DIR="$work" \
            "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
    elif [ "$display" = wayland ]; then
        env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=wayland-4711 XDG_SESSION_TYPE=wayland \
            XDG_RUNTIME_DIR="$work" "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
    elif [ "$display" = noplatform ]; then
        env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=nosuchplatform XDG_RUNTIME_DIR="$work" \
            "$program" "$@" >"$work/out" 2>"$work/err" </dev/null
    else
        QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work" "$program" "$@" \
            >"$work/out" 2>"$work/err" </dev/null
    fi
    status=$?
    [ "$status" -eq "$expected" ] || fail "$name: exit $status, expected $expected"
    if [ -n "$out_pattern" ]; then
        grep -Eq -- "$out_pattern" "$work/out" || fail "$name: stdout lacks /$out_pattern/"
    else
        [ ! -s "$work/out" ] || fail "$name: unexpected stdout: $(head -c 200 "$work/out")"
    fi
    if [ -n "$err_pattern" ]; then
        grep -Eq -- "$err_pattern" "$work/err" || fail "$name: stderr lacks /$err_pattern/"
    fi
}

run_case "version" none 0 '^Textrel 1\.3$' '' --version
run_case "help" none 0 'TEXTREL_MEGACOM_HOST' '' --help
run_case "help names the files" none 0 'SmsLog\.dat.*proxy\.ini' '' --help
run_case "help after a Qt option" none 0 '^Использование: ' '' -platform offscreen --help
run_case "unknown option" offscreen 2 '' "неизвестный аргумент «--bogus»" --bogus
run_case "usage on stderr" offscreen 2 '' '^Использование: ' --bogus
run_case "an argument" offscreen 2 '' "неизвестный аргумент «SmsLog.dat»" SmsLog.dat
run_case "a short option of ours is not one" offscreen 2 '' "неизвестный аргумент «-h»" -h
run_case "unknown option without a display" none 2 '' "неизвестный аргумент «--bogus»" --bogus
run_case "usage without a display" none 2 '' '^Использование: ' --bogus
run_case "an argument without a display" none 2 '' "неизвестный аргумент «SmsLog.dat»" SmsLog.dat
run_case "a Qt option's value is not an argument" none 2 '' "неизвестный аргумент «--bogus»" \
    -style fusion --bogus

# Without a usable display: one Russian line, status 1, no abort.
no_display='^[^ ]+: нужен графический сеанс'
one_line() { [ "$(wc -l <"$work/err")" -eq 1 ] || fail "$1: not one line: $(head -c 300 "$work/err")"; }
run_case "no display" none 1 '' "$no_display"
one_line "no display"
run_case "a display where no server listens" unreachable 1 '' "$no_display"
one_line "a display where no server listens"
run_case "a platform that does not exist" noplatform 1 '' "$no_display"
one_line "a platform that does not exist"
# A Wayland session: without Qt's Wayland plugin the line names the package;
# with it, the compositor that is not there is a display that cannot be opened.
if [ -n "$platform_plugins" ] && ! ls "$platform_plugins" | grep -q wayland; then
    run_case "a Wayland session without Qt's plugin" wayland 1 '' "$no_display.*qt6-wayland"
else
    run_case "a Wayland session whose compositor is not there" wayland 1 '' "$no_display"
fi
one_line "a Wayland session"
run_case "unknown option, display unreachable" unreachable 2 '' "неизвестный аргумент «--bogus»" --bogus

# Qt's own option is taken by Qt, and the window then starts and quits.
TEXTREL_EXIT_AFTER_FIRST_PAINT=1 run_case "Qt option" offscreen 0 '' '' -platform offscreen

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "all command-line checks passed"
