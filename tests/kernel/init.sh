#!/bin/sh
# /init of the kernel HID test VM: loads the HID modules, runs the cases (/bin/mira_kernel_test,
# which starts a virtual adapter on /dev/uhid for each), prints "KTEST result=<exit code>" and the
# end marker that tests/kernel/run looks for, then powers the VM off.
export PATH=/bin:/sbin LD_LIBRARY_PATH=/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /tmp
echo "KTEST booted: uptime $(cut -d' ' -f1 /proc/uptime) s"

modules_ok=1
for m in hid uhid hid-generic; do
    insmod "/lib/modules/$m.ko" || modules_ok=0
done
[ -c /dev/uhid ] || modules_ok=0

# A gtest filter from the kernel command line (mira.filter=...), for running single cases.
filter=$(sed -n 's/.*mira\.filter=\([^ ]*\).*/\1/p' /proc/cmdline)

if [ "$modules_ok" = 1 ]; then
    mkdir -p /tmp/runtime && chmod 700 /tmp/runtime
    export QT_QPA_PLATFORM=offscreen HOME=/tmp XDG_RUNTIME_DIR=/tmp/runtime
    /bin/mira_kernel_test --gtest_color=no ${filter:+--gtest_filter=$filter}
    echo "KTEST result=$?"
else
    echo "KTEST result=modules: hid, uhid or hid-generic did not load"
fi
echo "KTEST done: uptime $(cut -d' ' -f1 /proc/uptime) s"
echo "MIRA-KERNEL-HID-DONE"
sync
poweroff -f
