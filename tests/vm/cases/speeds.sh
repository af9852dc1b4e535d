# The speed search through each driver: the unit is told to change its speed ("BRn;"), and the
# next status must find it there. The guest's driver sets the line, QEMU sets j3sim's terminal
# from it, so a search at the wrong speed hears garble, as on a real line.
. /cases/lib.sh
usb_ready || fail "no /dev/ttyUSB0 after boot"
for port in /dev/ttyS1 /dev/ttyUSB0; do
    for step in "38400" "BR1; 9600" "BR0; 4800" "BR2; 19200" "BR3; 38400"; do
        speed=${step##* }
        command=${step% *}
        if [ "$command" != "$speed" ]; then
            j3cli send "$command" --port "$port" --listen 0.2 > send.out 2>&1 || {
                fail "$port: send $command"
                show send.out
            }
        fi
        j3cli status --port "$port" > status.out 2> status.err
        rc=$?
        if [ $rc -eq 0 ] && has status.out "Line speed:      $speed bit/s"; then
            ok "$port: status finds the unit at $speed bit/s"
        else
            fail "$port: status at $speed bit/s (exit $rc)"
            show status.out status.err
        fi
    done
done
finish
