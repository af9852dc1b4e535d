# j3util's Port page follows the adapter without a click: pulled out, it leaves the list and the
# status line says so; plugged back in, it is listed again.
. /cases/lib.sh
usb_ready || fail "no /dev/ttyUSB0 after boot"
command -v vm_port_watch > /dev/null || {
    fail "vm_port_watch is not in the guest (j3util is not built)"
    finish
}
export QT_QPA_PLATFORM=offscreen
vm_port_watch /dev/ttyUSB0 > watch.out 2> watch.err &
pid=$!
# The newest list the page showed holds (or lacks) the adapter.
listed() { grep '^ports: ' watch.out | tail -n 1 | grep -q ttyUSB0; }
unlisted() { grep '^ports: ' watch.out | tail -n 1 | grep -qv ttyUSB0; }
# Listed again after a list without it.
relisted() { listed && grep '^ports: ' watch.out | grep -qv ttyUSB0; }
started() { listed || ! kill -0 $pid 2> /dev/null; }
wait_for 6000 started
if listed; then
    ok "the adapter is listed at start"
    echo "@@DO pull"
    expect "the page drops the adapter once it is pulled" wait_for 1000 unlisted
    expect "the status line says the port was lost" wait_for 500 grep -q '^status: .* lost on /dev/ttyUSB0$' watch.out
    echo "@@DO plug"
    expect "the page lists the adapter again once it is plugged back in" wait_for 1000 relisted
    expect "the status line says it is back" wait_for 500 grep -q '^status: .*plugged in: /dev/ttyUSB0$' watch.out
else
    fail "the adapter is not listed at start"
fi
kill $pid 2> /dev/null
wait $pid
show watch.out
[ $failed -eq 0 ] || show watch.err
finish
