#!/bin/sh
# The console twin under Wine: mira-updater-cli.exe is a console program (the window program is
# not), and in a batch file run by cmd its output comes in order, before the next command, with
# its exit code in %ERRORLEVEL%, for a passing and a failing update on the simulated adapter.
#   console_twin.sh RUNNER GUI_EXE CLI_EXE
set -u
runner=$1
gui=$2
cli=$3
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY MIRA_WORK_DIR
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- output"; cat "$work/out"; exit 1; }
win() { printf 'Z:%s' "$1" | tr / '\\'; }

# The PE header's subsystem: 2 for a window program, 3 for a console one.
subsystem() {
    /usr/bin/python3 -c 'import struct, sys
b = open(sys.argv[1], "rb").read(4096)
pe = struct.unpack_from("<I", b, 0x3c)[0]
print(struct.unpack_from("<H", b, pe + 24 + 68)[0])' "$1"
}
[ "$(subsystem "$gui")" = 2 ] || fail "$gui is not a window program"
[ "$(subsystem "$cli")" = 3 ] || fail "$cli is not a console program"

# The line number of the first line that is exactly $1 (or matches the pattern $2 when given).
at() { grep -n -x -m 1 "$1" "$work/out" | cut -d: -f1; }
in_order() {
    last=0
    for line in "$@"; do
        n=$(at "$line")
        [ -n "$n" ] || fail "no line \"$line\""
        [ "$n" -gt "$last" ] || fail "\"$line\" is out of order"
        last=$n
    done
}

# batch EXPECTED_EXIT OUTCOME ARGS...: the twin in a batch file, then the batch's own echo.
batch() {
    expected=$1
    outcome=$2
    shift 2
    printf '@echo off\r\n"%s" %s --work-dir "%s"\r\necho exit=%%ERRORLEVEL%%\r\n' \
        "$(win "$cli")" "$*" "$(win "$work/w")" >"$work/run.bat"
    "$runner" cmd /c "$(win "$work/run.bat")" 2>&1 | tr -d '\r' >"$work/out"
    in_order "Downloading firmware" "Writing firmware 100 %" "Checking" \
        "firmware v2.31, checksum 0x0749: $outcome in [0-9.]* s" "update-all: $outcome" \
        "Log: $(win "$work/w/log.htm" | sed 's/\\/\\\\/g')" "exit=$expected"
    [ "$(tail -n 1 "$work/out")" = "exit=$expected" ] || fail "output after the batch's own line"
}
batch 0 done --command update-all --simulate
batch 1 failed --command update-all --simulate --simulate-fault wrong-final-sum
grep -qx "ERROR (ua): Final-ckSum returned 074a (should be 0749) not match" "$work/out" ||
    fail "the failure is not named"

# --help says which program is for the prompt, and where the working folder is.
"$runner" "$cli" --help 2>&1 | tr -d '\r' >"$work/out"
grep -q "^mira-updater-cli.exe beside it for --command" "$work/out" ||
    fail "--help does not name the console program"
grep -qF '%LOCALAPPDATA%\mira-updater' "$work/out" || fail "--help does not name %LOCALAPPDATA%"
echo "console subsystem; passing and failing updates in order with their exit codes in cmd"
