# pyx and tocsa.com on the guest's own CDC-ACM device (acm_device, DSR following RTS) behind the
# kernel's cdc-acm driver, as the user in the group dialout: first which slot discovery gives
# it ("probe: ports ..." lines), then pyx on the guest's console with the device bound as COM1
# (PYX_COM1=/dev/ttyACM0), driven by keys from the host; then, with the device started again,
# tocsa.com --t1 4000 --t2 4000 --port 1 --count 100 from a script, its summary and status as
# "probe: tocsa.com ..." lines. Each device's requests follow its "guest: acm_device" line.
# It drives the emulated PC's own serial ports (ttyS0 is the guest's console) and makes a USB
# device for its kernel: inside the guest only, whose image carries the mark; a host has none.
[ -e /etc/pyx-guest ] || { echo "a scenario of the emulated PC; it runs inside the guest only" >&2; exit 1; }
. /scenarios/common.sh || exit 1
wait_for_device /dev/ttyS1 && wait_for_device /dev/ttyUSB0 || exit 1
pin_interrupts
stty -F /dev/ttyS0 rows 25 cols 80
export TERM=xterm-256color LANG=C.UTF-8 PYX_SOUND=off
start_acm_device --follow dsr --after-rise 2000 --after-fall 2000 || exit 1
as_user bench pyx --ports | sed 's/^/probe: ports /'
echo "guest: pyx starts"
(export PYX_COM1=/dev/ttyACM0
 as_user bench taskset -c "$PROGRAM_CPUS" setsid -c pyx </dev/ttyS0 >/dev/ttyS0 2>&1)
echo "guest: pyx ended $?"
stop_acm_device
start_acm_device --follow dsr --after-rise 2000 --after-fall 2000 || exit 1
(export PYX_COM1=/dev/ttyACM0
 as_user bench taskset -c "$PROGRAM_CPUS" tocsa.com --t1 4000 --t2 4000 --port 1 --count 100 \
   </dev/null >/tmp/summary 2>&1)
echo "probe: tocsa.com ended $?"
sed 's/^/probe: tocsa.com /' /tmp/summary
stop_acm_device
