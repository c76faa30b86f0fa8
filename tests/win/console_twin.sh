#!/bin/sh
# The console twin under Wine: mira-updater-cli.exe is a console program (the window program is
# not), and in a batch file run by cmd its output comes in order, before the next command, with
# its exit code in %ERRORLEVEL%, for a passing and a failing update on the simulated adapter; and
# names beyond ASCII come out right, redirected (UTF-8) and on a console (WriteConsoleW). The
# output's order and exit codes, not timing: the simulated adapter runs ten times as fast.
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
        "firmware v2.31, checksum 0x0749: $outcome in [0-9.]* s of simulated time" "update-all: $outcome" \
        "Log: $(win "$work/w/log.htm" | sed 's/\\/\\\\/g')" "exit=$expected"
    [ "$(tail -n 1 "$work/out")" = "exit=$expected" ] || fail "output after the batch's own line"
}
batch 0 done --command update-all --simulate --simulate-speed=10
batch 1 failed --command update-all --simulate --simulate-speed=10 --simulate-fault wrong-final-sum
grep -qx "ERROR (ua): Final-ckSum returned 074a (should be 0749) not match" "$work/out" ||
    fail "the failure is not named"

# --help says which program is for the prompt, and where the working folder is.
"$runner" "$cli" --help 2>&1 | tr -d '\r' >"$work/out"
grep -q "^mira-updater-cli.exe beside it for --command" "$work/out" ||
    fail "--help does not name the console program"
grep -qF '%LOCALAPPDATA%\mira-updater' "$work/out" || fail "--help does not name %LOCALAPPDATA%"
# Names beyond ASCII: redirected to a file or a pipe the output is their UTF-8 bytes, exactly.
name='Ñúñez 张伟.hex'
# 64 bytes, 0x00 to 0x3f: the loader's smallest image is 48 bytes.
/usr/bin/python3 - "$work/$name" <<'PY'
import sys
with open(sys.argv[1], "w", newline="") as f:
    f.write(":020000040000FA\r\n")
    for at in range(0, 64, 16):
        rec = bytes([16, 0, at, 0]) + bytes(range(at, at + 16))
        f.write(":%s%02X\r\n" % (rec.hex().upper(), -sum(rec) & 0xFF))
    f.write(":00000001FF\r\n")
PY
printf '%s: 64 bytes, 16-bit sum 0x07e0\r\n' "$name" >"$work/want"
(cd "$work" && "$runner" "$cli" --inspect "$name" >"$work/out" 2>"$work/err") ||
    fail "--inspect exited with $?"
cmp -s "$work/want" "$work/out" || { od -c "$work/out"; fail "redirected to a file: not the UTF-8 bytes"; }
[ ! -s "$work/err" ] || fail "--inspect wrote to standard error: $(cat "$work/err")"
(cd "$work" && "$runner" "$cli" --inspect "$name" 2>&1 | cat >"$work/out")
cmp -s "$work/want" "$work/out" || { od -c "$work/out"; fail "through a pipe: not the UTF-8 bytes"; }

# On a console (Wine's, on a terminal that script(1) gives it) the text goes through
# WriteConsoleW: the names shown right, the bar redrawn in place, every line to the last one.
if command -v script >/dev/null 2>&1; then
    (cd "$work" && script -qec "'$runner' '$cli' --command update-all --simulate --simulate-speed=10 --firmware \
        '$name' --work-dir w" /dev/null) 2>&1 |
        # Wine's console moves the cursor over cells that already hold a space rather than
        # writing one: a move forward is that many spaces, the other controls go.
        perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge; s/\e\[[0-9;?]*[a-zA-Z]//g' >"$work/tty"
    tr -d '\r' <"$work/tty" >"$work/out"
    cr=$(printf '\r')
    grep -q "Writing firmware \[ *\]   0 %${cr}Writing firmware \[#*\] 100 %" "$work/tty" ||
        fail "on a console the bar is not redrawn in place"
    in_order "Checking" "firmware $name, checksum 0x07e0: done in [0-9.]* s of simulated time" "update-all: done" \
        "Log: $(win "$work/w/log.htm" | sed 's/\\/\\\\/g')"
else
    echo "note: no script(1), the console's own output is not checked"
fi
echo "console subsystem; passing and failing updates in order with their exit codes in cmd;" \
    "names beyond ASCII as UTF-8 when redirected and on the console"
