#!/bin/sh
# The Windows program under Wine against the virtual adapter, inside the kernel HID VM: run by
# /init (tests/kernel/init.sh) in the host's root under a tmpfs overlay, with the case folder that
# tests/kernel/run --wine made on the host (case.env, fw.hex and image.bin, the bytes fw.hex puts
# in the loader's flash). Prints one "WINE ok|FAIL ..." line per check and "WINE MEASURE" lines;
# exits 0 when every check held.
#   wine_guest.sh CASE_DIR
set -u
case_dir=$1
. "$case_dir/case.env"  # EXE, ADAPTER, PREFIX
failures=0
ok() { echo "WINE ok: $*"; }
fail() {
    echo "WINE FAIL: $*"
    failures=$((failures + 1))
}
now() { cut -d' ' -f1 /proc/uptime; }
since() { echo "$(now) $1" | awk '{printf "%.1f", $1 - $2}'; }

export HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin WINEPREFIX=$PREFIX WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine's HID bus follows the adapter leaving and coming back through udev's events.
mkdir -p /run/udev
/lib/systemd/systemd-udevd --daemon || fail "systemd-udevd did not start"
# Wine maps the program file: it runs from the overlay, not from the 9p share.
run=/tmp/wine-cases
mkdir -p "$run"
cp "$EXE" "$run/mira-updater.exe"

# One Wine session for both runs: a wineserver that does not end between them spares the second
# run the session's start (tens of seconds under TCG).
t=$(now)
wineserver -p || fail "wineserver did not start"
wineboot >/dev/null 2>&1 || fail "wineboot exited with $?"
echo "WINE MEASURE wine started (wineboot) in $(since "$t") s"

# Starts the adapter in its loader identity with args, in folder $1; waits (20 s at most) for its
# hidraw node.
adapter_pid=
start_adapter() {
    dir=$1
    shift
    mkdir -p "$dir"
    "$ADAPTER" --start loader --flash-out "$dir/flash.bin" --events "$dir/events" "$@" &
    adapter_pid=$!
    i=0
    while ! ls /dev/hidraw* >/dev/null 2>&1 && [ $i -lt 200 ]; do
        sleep 0.1
        i=$((i + 1))
    done
    ls /dev/hidraw* >/dev/null 2>&1 || fail "no hidraw node for the adapter"
}
stop_adapter() {
    kill "$adapter_pid" 2>/dev/null
    wait "$adapter_pid" 2>/dev/null
    i=0
    while ls /dev/hidraw* >/dev/null 2>&1 && [ $i -lt 50 ]; do
        sleep 0.1
        i=$((i + 1))
    done
}
# Runs the program's update-all on fw.hex in folder $1 (its working folder), 240 s at most; its
# output in $1/output, its exit code in $status, its time in $seconds.
update_all() {
    cp "$case_dir/fw.hex" "$1/fw.hex"
    t=$(now)
    (cd "$1" && timeout -k 5 240 wine "$run/mira-updater.exe" --command update-all \
        --firmware fw.hex --work-dir . >output 2>&1)
    status=$?
    seconds=$(since "$t")
}

# 1. The whole update: the flash holds exactly the image, the log ends on success.
good=$run/update
start_adapter "$good"
update_all "$good"
echo "WINE MEASURE update-all under Wine: $seconds s (exit $status)"
sed 's/^/WINE output: /' "$good/output"
[ "$status" = 0 ] && ok "update-all exited 0" || fail "update-all exited $status"
grep -q "update-all: done" "$good/output" && ok "it says done" || fail "no 'update-all: done'"
if cmp -s "$good/flash.bin" "$case_dir/image.bin"; then
    ok "the flash holds exactly the image ($(wc -c <"$case_dir/image.bin") bytes)"
else
    fail "the flash differs from the image"
fi
log=$good/log.htm
# The milestones in order: the loader opened, the checksum confirmed, the transfer done, the
# application back after RunApRom; and the log's last entry is that success.
sum=$(sed -n 's/^SUM=//p' "$case_dir/case.env")
awk -v final="<h1>Final-ckSum $sum SUCCESS</h1>" '
    BEGIN { n = split(" OpenDeviceUsb( 0416, a316) Success|" final "|<h1>transfered A code, Done</h1>| RunApRom(), send CMD_GET_VERSION| OpenDeviceUsb( 2f7b, 0ef1) Success", want, "|"); i = 1 }
    i <= n && index($0, want[i]) { i++ }
    END { exit i <= n }' "$log" && ok "the log holds the milestones in order" ||
    fail "the log lacks the milestones in order"
last=$(grep -v '^[[:space:]]*$' "$log" | tail -n 1)
case "$last" in
*" end: --command update-all done,"*) ok "the log ends on success:$last" ;;
*) fail "the log ends on: $last" ;;
esac
grep -q "ERROR" "$log" && fail "the log names an ERROR" || ok "no ERROR in the log"
stop_adapter

# 2. An adapter that takes packet 9 and never answers: a bounded, clear error.
dead=$run/unanswered
start_adapter "$dead" --drop-packet 9
update_all "$dead"
echo "WINE MEASURE unanswered packet: update-all gave up after $seconds s (exit $status)"
sed 's/^/WINE output: /' "$dead/output"
[ "$status" = 1 ] && ok "update-all exited 1" || fail "update-all exited $status, not 1"
grep -q "no reply 0x000a to packet 0x0009 within 5 s" "$dead/output" && ok "it names the packet" ||
    fail "no 'no reply 0x000a to packet 0x0009 within 5 s'"
grep -q "loader drop 9" "$dead/events" && ok "the adapter dropped packet 9" ||
    fail "the adapter did not drop packet 9"
awk -v s="$seconds" 'BEGIN { exit !(s < 120) }' && ok "it gave up within 120 s" ||
    fail "it took $seconds s to give up"
stop_adapter

wineserver -k 2>/dev/null
echo "WINE checks failed: $failures"
[ "$failures" = 0 ]
