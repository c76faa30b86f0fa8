#!/bin/sh
# /init of the kernel HID test VM: loads the HID modules, runs each case against a fresh virtual
# adapter (/bin/uhid_adapter), prints one "KTEST PASS|FAIL <case>" line per case, a summary and
# the end marker that tests/kernel/run looks for, then powers the VM off.
export PATH=/bin:/sbin LD_LIBRARY_PATH=/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp
echo "KTEST boot uptime=$(cut -d' ' -f1 /proc/uptime)s"

for m in hid uhid hid-generic; do
    insmod "/lib/modules/$m.ko" || echo "KTEST FAIL insmod $m"
done

# Cases to run: all, or those named by mira.only=a,b on the kernel command line.
only=$(sed -n 's/.*mira\.only=\([^ ]*\).*/\1/p' /proc/cmdline | tr ',' ' ')

hidraw_count() { ls /sys/class/hidraw 2>/dev/null | wc -l; }

# Waits up to 5 s for the number of hidraw nodes to become $1.
wait_hidraw() {
    i=0
    while [ "$(hidraw_count)" -ne "$1" ] && [ $i -lt 100 ]; do
        usleep 50000
        i=$((i + 1))
    done
    [ "$(hidraw_count)" -eq "$1" ]
}

start_adapter() {
    rm -f /tmp/events /tmp/flash.bin
    /bin/uhid_adapter --events /tmp/events --flash-out /tmp/flash.bin "$@" &
    ADAPTER=$!
    wait_hidraw 1 || echo "KTEST note: adapter did not appear"
}

stop_adapter() {
    kill -TERM "$ADAPTER" 2>/dev/null
    wait "$ADAPTER" 2>/dev/null
    wait_hidraw 0 || echo "KTEST note: adapter did not leave"
}

passed=0
failed=0
run_case() {
    name=$1
    shift
    if [ -n "$only" ] && ! echo " $only " | grep -q " $name "; then return; fi
    echo "KTEST begin $name"
    start=$(cut -d' ' -f1 /proc/uptime)
    if "$@"; then
        passed=$((passed + 1))
        echo "KTEST PASS $name ($(awk -v s="$start" '{printf "%.1f", $1 - s}' /proc/uptime) s)"
    else
        failed=$((failed + 1))
        echo "KTEST FAIL $name"
        echo "--- adapter events of $name:"
        tail -n 40 /tmp/events 2>/dev/null
        echo "---"
    fi
}

case_roundtrip() {
    start_adapter --start loader
    /bin/mira_kernel_test roundtrip
    rc=$?
    stop_adapter
    return $rc
}

run_case roundtrip case_roundtrip

echo "KTEST $passed passed, $failed failed"
echo "MIRA-KERNEL-HID-DONE"
sync
poweroff -f
