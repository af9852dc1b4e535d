# An MCU load through ftdi_sio: every packet of the window, the unit's reset, and the revision
# check against the file's name.
. /cases/lib.sh
usb_ready || fail "no /dev/ttyUSB0 after boot"
start=$(now)
j3cli load --mcu /fixtures/j3m0137.hex --port /dev/ttyUSB0 --json > load.out 2> load.err
rc=$?
echo "load: exit $rc after $(($(now) - start))0 ms"
expect "the load exits 0" test $rc -eq 0
expect "the load ran to the end" has load.err "Progress: 100%"
expect "the unit reports the file's revision" has load.out '"revision":"01.37"'
j3cli history --json > history.out 2>&1
expect "the history records the load as a success" sh -c 'grep "\"job\":\"load\"" history.out | head -1 | grep -q "\"end\":\"success\""'
[ $failed -eq 0 ] || show load.out load.err history.out
finish
