#!/bin/busybox sh
# The guest's first process: a bare system with the USB serial drivers, then the case named on
# the kernel's command line, then power off. Results go to the console as "@@" lines.
/bin/busybox --install -s /bin
mkdir -p /proc /sys /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp /run/lock /root
for m in $(cat /lib/modules/order); do insmod "/lib/modules/$m" || echo "@@FAIL insmod $m"; done
export HOME=/root PATH=/bin LD_LIBRARY_PATH="$(cat /etc/ld-library-path)"
case=$(sed -n 's/.* j3case=\([^ ]*\).*/\1/p' /proc/cmdline)
cd /root
sh "/cases/$case.sh"
echo "@@END $?"
poweroff -f
