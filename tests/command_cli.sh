#!/bin/sh
# The headless commands of the real program, on the simulated adapter, with no display:
#   command_cli.sh PROGRAM CASE
# MIRA_RUNNER, when set, runs the program (Wine for the Windows build, whose text output ends its
# lines with "\r\n": the carriage returns are dropped before the checks).
set -u
program=$1
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
unset DISPLAY WAYLAND_DISPLAY

fail() { echo "FAIL: $*"; echo "--- stdout"; cat out.txt; echo "--- stderr"; cat err.txt; exit 1; }
prog() {
    if [ -n "${MIRA_RUNNER:-}" ]; then
        "$MIRA_RUNNER" "$program" "$@"
    else
        "$program" "$@"
    fi
}
run() {
    prog "$@" >raw-out.txt 2>raw-err.txt
    echo $? >rc.txt
    tr -d '\r' <raw-out.txt >out.txt
    tr -d '\r' <raw-err.txt >err.txt
}
rc() { cat rc.txt; }
log_has() { grep -qF "$1" log.htm || fail "log.htm lacks: $1"; }

case $case_name in
update-all)
    run --command update-all --simulate
    [ "$(rc)" = 0 ] || fail "exit code $(rc)"
    log_has "<h1>Final-ckSum 0x0749 SUCCESS</h1>"
    log_has "<h1>transfered A code, Done</h1>"
    log_has " OpenDeviceUsb( 2f7b, 0ef1) Success"
    grep -q "^update-all: done" out.txt || fail "no outcome line"
    [ ! -e tmp.hex ] || fail "tmp.hex left behind"
    ;;
update-b)
    run --command update-b --simulate=app
    [ "$(rc)" = 0 ] || fail "exit code $(rc)"
    log_has "<h1>transfered B code, Done</h1>"
    log_has "(Status) bit7_ 11010000 _bit0"
    ;;
fault)
    run --command update-all --simulate --simulate-fault wrong-final-sum
    [ "$(rc)" != 0 ] || fail "a failed update exited 0"
    grep -qF "ERROR (ua): Final-ckSum returned 074a (should be 0749) not match" err.txt ||
        fail "the notice is not on standard error"
    run --command update-b --simulate=app --simulate-fault not-ready
    [ "$(rc)" != 0 ] || fail "UPDATE B on a not-ready adapter exited 0"
    grep -qF "ERROR (UpdateB): STATUS = NOT READY" err.txt || fail "no UpdateB notice"
    ;;
list)
    run --command list
    [ "$(rc)" = 0 ] || fail "exit code $(rc)"
    [ "$(grep -c '^  [a-z]' out.txt)" = 18 ] || fail "not eighteen commands"
    grep -q "^  update-all " out.txt || fail "update-all missing"
    ;;
unknown)
    run --command frobnicate
    [ "$(rc)" = 2 ] || fail "exit code $(rc), not 2"
    grep -q "unknown command: frobnicate" err.txt || fail "no clear error"
    run --simulate-fault nonsense --simulate --command update-all
    [ "$(rc)" = 2 ] || fail "unknown fault: exit code $(rc), not 2"
    ;;
demo-checksum)
    # The demo index must carry the checksum the loader reports for the demo firmware.
    demo=$3
    sum=$(prog --inspect "$demo/mira_v231.hex" | tr -d '\r' | sed -n 's/.*16-bit sum \(0x[0-9a-f]*\)$/\1/p')
    [ -n "$sum" ] || fail "--inspect printed no sum"
    for index in "$demo"/quarnhex/*.txt; do
        grep -q "KV_MIRAOEM,v[^,]*,$sum," "$index" || fail "$index does not carry $sum"
    done
    ;;
*)
    fail "unknown case $case_name"
    ;;
esac
exit 0
