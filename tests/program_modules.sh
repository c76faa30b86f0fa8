#!/bin/sh
# The Linux program loads Qt and libcurl only when it needs them: each case reads the dynamic
# loader's own account (LD_DEBUG=libs) of what a run loaded. The updates on the simulated adapter
# check what they load, not timing: they run ten times as fast.
#   program_modules.sh PROGRAM SOURCE-FOLDER
set -u
program=$1
source=$2
demo=$source/res/demo
hex=$source/tests/data/hex/short_last_record.hex
work=$(mktemp -d)
server=
cleanup() {
    [ -n "$server" ] && kill "$server" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
unset DISPLAY WAYLAND_DISPLAY
export MIRA_WORK_DIR="$work/folder" XDG_CONFIG_HOME="$work/config"
mkdir -p "$MIRA_WORK_DIR"
fail() { echo "FAIL: $*"; exit 1; }

# loads NAME ARGS...: runs the program, its loader's account in loaded-NAME, its output in out-NAME.
loads() {
    name=$1
    shift
    LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld-$name" "$program" "$@" >"out-$name" 2>&1
    echo $? >"rc-$name"
    cat "$work/ld-$name".* | sed -n 's/.*calling init: //p' >"loaded-$name"
    rm -f "$work/ld-$name".*
}
has() { grep -q "$2" "loaded-$1"; }
console_only() {
    for lib in libQt6 libcurl libhidapi libudev libcrypto libpq mira-updater-; do
        ! has "$1" "$lib" || fail "$1 loaded $lib: $(cat "loaded-$1" | tr '\n' ' ')"
    done
    has "$1" libc.so || fail "$1: no account of what it loaded (LD_DEBUG unsupported?)"
}

# The console jobs.
loads version --version
loads help --help
loads inspect --inspect "$hex"
loads list --command list
loads local --simulate --simulate-speed=10 --command update-all --work-dir "$work/folder"
for job in version help inspect list local; do
    [ "$(cat "rc-$job")" = 0 ] || { cat "out-$job"; fail "$job: exit code $(cat "rc-$job")"; }
    console_only "$job"
done
grep -q "update-all: done" out-local || { cat out-local; fail "the local update did not finish"; }

# A run that looks for the real adapter loads hidapi's module (and nothing of the window's).
loads real --command update-all --work-dir "$work/folder"
has real mira-updater-hidapi.so || { cat out-real; fail "looking for the adapter did not load hidapi's module"; }
! has real libQt6 || fail "looking for the adapter loaded Qt"

# An update from an FTP server loads libcurl's module at its first connection, and only then.
/usr/bin/python3 "$source/sim/ftp_test_server.py" --root "$demo" \
    --log "$work/ftp.log" >"$work/port" 2>"$work/ftp.err" &
server=$!
for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -n 1 "$work/port")
[ -n "$port" ] || { cat "$work/ftp.err"; fail "the FTP server did not start"; }
loads ftp --simulate --simulate-speed=10 --command update-all --server "127.0.0.1:$port" --work-dir "$work/folder"
[ "$(cat rc-ftp)" = 0 ] || { cat out-ftp; fail "the FTP update: exit code $(cat rc-ftp)"; }
has ftp mira-updater-curl.so || fail "the FTP update did not load the FTP module"
has ftp libcurl || fail "the FTP update did not load libcurl"
! has ftp libQt6 || fail "the FTP update loaded Qt"

# A station loads PostgreSQL's client only with --record (an address nobody answers at: its lines
# wait in the journal, and the station's exit code is its units').
loads station --station --simulate=1 --simulate-speed=10 --count 1 --work-dir "$work/folder"
[ "$(cat rc-station)" = 0 ] || { cat out-station; fail "the station: exit code $(cat rc-station)"; }
! has station libpq || fail "a station without --record loaded libpq"
loads record --station --simulate=1 --simulate-speed=10 --count 1 --work-dir "$work/folder" \
    --record "postgresql:///none?host=$work/nowhere"
[ "$(cat rc-record)" = 0 ] || { cat out-record; fail "the station with --record: exit code $(cat rc-record)"; }
has record libpq || fail "a station with --record did not load libpq"
grep -q "1 line waits for the database" out-record || { cat out-record; fail "no line waits"; }

# The maker's check of a folder needs no window and no network client.
loads check --check-catalogue "$demo"
[ "$(cat rc-check)" = 0 ] || { cat out-check; fail "--check-catalogue of the demo: exit code $(cat rc-check)"; }
! has check libQt6 || fail "--check-catalogue loaded Qt"
! has check mira-updater-curl.so || fail "--check-catalogue of a folder loaded the FTP module"

# The window loads Qt's module; with the modules gone, a clear error (a console job still works).
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld-window" "$program" --simulate --verbose \
    --work-dir "$work/window" >out-window 2>&1 &
window=$!
# (Up to a minute: a window started on a busy machine with the loader tracing takes its time.)
for _ in $(seq 600); do grep -q "OnPaint()" out-window && break; sleep 0.1; done
kill "$window"
{ wait "$window"; } 2>/dev/null
cat "$work/ld-window".* | sed -n 's/.*calling init: //p' >loaded-window
grep -q "OnPaint()" out-window || { cat out-window; fail "the window did not paint"; }
has window mira-updater-qt.so || fail "the window did not load its module"
has window libQt6Widgets || fail "the window did not load Qt"
cp "$program" "$work/alone"
"$work/alone" --version >out-alone 2>&1 || fail "a program without its modules cannot say its version"
"$work/alone" --simulate --work-dir "$work/window" >out-alone 2>&1
code=$?
[ $code = 1 ] || { cat out-alone; fail "a window without its module: exit code $code, not 1"; }
grep -qx "alone: the module mira-updater-qt.so is missing (looked for .*): reinstall mira-updater" \
    out-alone || { cat out-alone; fail "a window without its module: another text"; }
echo "console jobs load neither Qt nor libcurl; the FTP module and the window's load when needed"
