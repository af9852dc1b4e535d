# The adapter pulled out mid-load: the load ends within two seconds as a lost unit, naming the
# port, and the history says so. Plugged back in, the next status finds the unit.
. /cases/lib.sh
usb_ready || fail "no /dev/ttyUSB0 after boot"
j3cli load --mcu /fixtures/j3m0137.hex --port /dev/ttyUSB0 > load.out 2> load.err &
pid=$!
if wait_for 6000 has load.err "Progress: "; then
    pulled=$(now)
    echo "@@DO pull"
    wait $pid
    rc=$?
    ended=$(now)
    # Counted from when the guest's kernel saw the adapter go, not from the request to pull it:
    # the host's QMP round trip under a loaded emulator is no part of what j3cli does.
    gone=$(dmesg | grep -m1 "USB disconnect" | sed 's/^\[ *\([0-9]*\)\.\([0-9][0-9]\).*/\1\2/')
    case "$gone" in '' | *[!0-9]*) gone=$pulled ;; esac
    took=$((ended - gone))
    echo "load: exit $rc, $((took))0 ms after the kernel saw the adapter go ($(((ended - pulled)))0 ms after the pull was asked)"
    expect "the load fails (exit 1)" test $rc -eq 1
    expect "the load ends within two seconds of the adapter going" test $took -le 200
    lost="the unit or its cable was lost on /dev/ttyUSB0"
    expect "the load's error names the port" has load.err "failed: $lost"
    j3cli history --json > history.out 2>&1
    grep '"job":"load"' history.out | head -1 > record.out
    expect "the history records the unit as lost" has record.out '"end":"unit lost"'
    expect "the history's text names the port" has record.out "\"text\":\"$lost\""
    [ $failed -eq 0 ] || show load.out load.err history.out
else
    fail "the load did not start"
    show load.err
fi
wait_for 1000 test ! -e /dev/ttyUSB0 || fail "/dev/ttyUSB0 stayed after the pull"
echo "@@DO plug"
if wait_for 1000 test -c /dev/ttyUSB0; then
    j3cli status --port /dev/ttyUSB0 > status.out 2> status.err
    rc=$?
    expect "status after the plug exits 0" test $rc -eq 0
    expect "status after the plug finds the unit" has status.out "Line speed:"
    [ $failed -eq 0 ] || show status.out status.err
else
    fail "/dev/ttyUSB0 did not come back after the plug"
fi
finish
