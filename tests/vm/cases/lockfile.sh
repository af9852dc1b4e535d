# A UUCP lock file naming a live process makes j3cli refuse the port, naming that process;
# once the process has ended the mark is stale and j3cli takes the port.
. /cases/lib.sh
usb_ready || fail "no /dev/ttyUSB0 after boot"
sleep 600 &
holder=$!
printf '%10d\n' $holder > /run/lock/LCK..ttyUSB0
j3cli status --port /dev/ttyUSB0 > status.out 2> status.err
rc=$?
expect "status refuses the port (exit 4)" test $rc -eq 4
expect "the refusal names the process" has status.err "/dev/ttyUSB0 is in use by sleep (process $holder)"
[ $failed -eq 0 ] || show status.out status.err
kill $holder
wait $holder
j3cli status --port /dev/ttyUSB0 > status.out 2> status.err
rc=$?
expect "status takes the port once the holder has ended" test $rc -eq 0
expect "no mark is left behind" test ! -e /run/lock/LCK..ttyUSB0
[ $failed -eq 0 ] || show status.out status.err
finish
