#!/bin/busybox sh
# The guest's first process: a bare system with the USB serial drivers, then the case named on
# the kernel's command line, then power off. Results go to the console as "@@" lines.
/bin/busybox --install -s /bin
mkdir -p /proc /sys /dev
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp /run/lock /root /usr
# As on the host (merged /usr): programs find what they were built to find under /usr/lib.
ln -s /lib /usr/lib
for m in $(cat /lib/modules/order); do insmod "/lib/modules/$m" || echo "@@FAIL insmod $m"; done
mkdir -m 700 /run/user
export HOME=/root PATH=/bin XDG_RUNTIME_DIR=/run/user LD_LIBRARY_PATH="$(cat /etc/ld-library-path)"
case=$(sed -n 's/.* j3case=\([^ ]*\).*/\1/p' /proc/cmdline)
cd /root
sh "/cases/$case.sh"
echo "@@END $?"
poweroff -f
