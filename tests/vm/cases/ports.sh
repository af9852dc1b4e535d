# j3cli ports lists the UART and the USB adapter, the adapter with what its USB device says of
# itself, the UART with its type and driver; UARTs the 8250 driver registered without hardware
# are left out.
. /cases/lib.sh
usb_ready || fail "no /dev/ttyUSB0 after boot"
j3cli ports > ports.out 2> ports.err
expect "ports exits 0" test $? -eq 0
show ports.out ports.err
expect "the UART ttyS1 is listed with its type and driver" grep -q "^/dev/ttyS1	-	Built-in serial port (16550A, driver serial)" ports.out
expect "the adapter is listed with its description" grep -q "^/dev/ttyUSB0	-	QEMU QEMU USB SERIAL" ports.out
expect "the absent UARTs are not listed" test "$(grep -c '^/dev/ttyS[23]' ports.out)" -eq 0
finish
