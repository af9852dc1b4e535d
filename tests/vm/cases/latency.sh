# While j3cli holds the adapter its driver runs at low latency (ftdi_sio's latency timer reads
# 1); once j3cli closes the port, the timer and the terminal settings read as before.
. /cases/lib.sh
usb_ready || fail "no /dev/ttyUSB0 after boot"
timer=/sys/bus/usb-serial/devices/ttyUSB0/latency_timer
# The chips' own default, and a terminal as another program would leave it (not raw).
echo 16 > $timer
stty -F /dev/ttyUSB0 9600 icanon echo icrnl opost
timer_before=$(cat $timer)
stty_before=$(stty -F /dev/ttyUSB0 -g)
expect "the timer reads 16 before" test "$timer_before" = 16
j3cli send "AI;" --port /dev/ttyUSB0 --listen 2 > send.out 2>&1 &
pid=$!
low() { [ "$(cat $timer)" = 1 ] || ! kill -0 $pid 2>/dev/null; }
wait_for 3000 low
expect "the timer reads 1 while j3cli holds the port" test "$(cat $timer)" = 1
wait $pid
rc=$?
expect "send exits 0" test $rc -eq 0
expect "the unit answered" has send.out "AI0;"
expect "the timer reads as before after the close" test "$(cat $timer)" = "$timer_before"
stty_after=$(stty -F /dev/ttyUSB0 -g)
expect "the terminal settings read as before after the close" test "$stty_after" = "$stty_before"
[ $failed -eq 0 ] || { show send.out; echo "stty before $stty_before, after $stty_after"; }
finish
