# Shared by the cases: checks that report on the console, and waits for conditions.
failed=0
ok() { echo "@@OK $*"; }
fail() {
    echo "@@FAIL $*"
    failed=1
}
# expect DESCRIPTION COMMAND...: a check that passes when the command does.
expect() {
    what=$1
    shift
    if "$@"; then ok "$what"; else fail "$what"; fi
}
# Hundredths of a second since boot.
now() { sed 's/^\([0-9]*\)\.\([0-9][0-9]\).*/\1\2/' /proc/uptime; }
# wait_for HUNDREDTHS COMMAND...: true as soon as the command is, false when the time runs out.
wait_for() {
    limit=$(($(now) + $1))
    shift
    until "$@"; do
        [ "$(now)" -ge "$limit" ] && return 1
        sleep 0.02
    done
}
# The port with the unit ready: the adapter's device node may come a moment after boot.
usb_ready() { wait_for 1000 test -c /dev/ttyUSB0; }
has() { grep -qF -- "$2" "$1"; }
show() { sed 's/^/  | /' "$@"; }
finish() { exit $failed; }
