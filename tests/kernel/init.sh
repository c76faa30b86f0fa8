#!/bin/sh
# /init of the kernel HID test VM: loads the HID modules, runs the cases (/bin/mira_kernel_test,
# which starts a virtual adapter on /dev/uhid for each, eight for the station's), prints "KTEST result=<exit code>" and the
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
# The Windows program's cases (tests/kernel/run --wine): the case folder on the host.
wine=$(sed -n 's/.*mira\.wine=\([^ ]*\).*/\1/p' /proc/cmdline)

if [ "$modules_ok" = 1 ] && [ -n "$wine" ]; then
    # The host's root, read-only over virtio-9p, under a tmpfs overlay: Wine, its prefix and the
    # programs are the host's, and whatever they write stays in the VM.
    for m in virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci netfs \
        fscache 9pnet 9pnet_virtio 9p overlay; do
        insmod "/lib/modules/$m.ko" || echo "KTEST note: $m did not load"
    done
    mkdir -p /host /rw /newroot
    mount -t tmpfs -o size=512m tmpfs /rw
    mkdir -p /rw/upper /rw/work
    if mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 hostroot /host &&
        mount -t overlay overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work /newroot; then
        mount -t proc proc /newroot/proc
        mount -t sysfs sysfs /newroot/sys
        mount -t devtmpfs devtmpfs /newroot/dev
        mkdir -p /newroot/dev/shm /newroot/dev/pts
        mount -t tmpfs tmpfs /newroot/dev/shm
        mount -t devpts devpts /newroot/dev/pts
        mount -t tmpfs tmpfs /newroot/tmp
        mount -t tmpfs tmpfs /newroot/run
        chroot /newroot /bin/sh "$wine/wine_guest.sh" "$wine"
        echo "KTEST result=$?"
    else
        echo "KTEST result=mount: the host's root could not be mounted over 9p with an overlay"
    fi
elif [ "$modules_ok" = 1 ]; then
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
