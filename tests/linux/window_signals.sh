#!/bin/sh
# The window under SIGTERM and SIGHUP during a write takes them as a command does: the first warns
# in the log and the write goes on to its end; a second stops the write between two packets, the
# window ends with exit 130 and the log ends with its end line. Outside a write a request ends
# the window at once, the end line written. Run under xvfb-run: xdotool presses START.
# Usage: window_signals.sh PROGRAM
set -eu
program=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/mira-signals-XXXXXX")
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    [ -f "$work/log.htm" ] && tail -n 3 "$work/log.htm"
    [ -f "$work/err.txt" ] && tail -n 15 "$work/err.txt"
    exit 1
}
export MIRA_WORK_DIR="$work"
# A window that ends by returning meets the leak check of a sanitizer build at exit: the system's
# D-Bus library that Qt loads keeps a buffer it never frees. Only that library is excused.
echo "leak:libdbus-1.so" >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Waits (at most 30 s) until the window's trace (its standard error, --verbose) holds $2 lines
# with $1.
traced() {
    i=0
    while n=$(grep -c -F "$1" "$work/err.txt" 2>/dev/null); [ "${n:-0}" -lt "$2" ]; do
        i=$((i + 1))
        [ $i -lt 600 ] || fail "no $1 in the window's trace"
        kill -0 "$pid" 2>/dev/null || fail "the window ended before $1"
        sleep 0.05
    done
}
# The window on the simulated adapter, whose loader answers each packet 20 ms late (a write of
# some seconds), pressed START and writing.
start_writing() {
    rm -f "$work/err.txt" "$work/log.htm"
    "$program" --simulate --simulate-fault slow-flash --verbose >"$work/out.txt" 2>"$work/err.txt" &
    pid=$!
    traced "OpenDeviceUsb( 0416, a316) Success" 1
    # START: the main button (at 511,415, 119x53) of the window at the screen's corner.
    i=0
    until grep -q "syncPackno" "$work/err.txt"; do
        i=$((i + 1))
        [ $i -lt 60 ] || fail "START did not start the update"
        xdotool mousemove 570 441 click 1
        sleep 0.5
    done
    traced "ckSum_w" 5
}
# The window's exit code once it ended (at most 30 s).
ended() {
    i=0
    while kill -0 "$pid" 2>/dev/null; do
        i=$((i + 1))
        [ $i -lt 600 ] || fail "the window did not end"
        sleep 0.05
    done
    code=0
    wait "$pid" || code=$?
    pid=
}
last_line() { tail -n 1 "$work/log.htm"; }

# One SIGTERM: said in the log, the write finishes; then, outside the write, one more ends it.
start_writing
kill -TERM "$pid"
traced " stop request during the write: the update goes on to its end" 1
traced "<h1>transfered A code, Done</h1>" 1
traced "STATUS_OF_PNG:20" 1
kill -0 "$pid" 2>/dev/null || fail "one SIGTERM during the write ended the window"
kill -TERM "$pid"
ended
[ "$code" = 143 ] || fail "SIGTERM after the write: exit code $code, not 143"
last_line | grep -q "^ end: stopped by a stop request (exit code 143), " ||
    fail "no end line after SIGTERM on the Complete page"

# Two SIGHUPs: the write stops between two packets, the window ends, the end line last.
start_writing
kill -HUP "$pid"
traced "stop request during the write" 1
kill -HUP "$pid"
ended
[ "$code" = 130 ] || fail "two SIGHUPs during the write: exit code $code, not 130"
grep -q "^ update stopped by a second stop request before packet 0x" "$work/log.htm" ||
    fail "the log has no stop line"
grep -qF "transfered A code" "$work/log.htm" && fail "the transfer went on to its end"
last_line | grep -q "^ end: stopped by a stop request (exit code 130), " ||
    fail "the log does not end with its end line"
echo "the window took one stop request during a write as a warning and two as a stop (exit 130)"
