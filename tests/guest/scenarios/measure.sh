# tocsa.com --measure on real drivers, as the user in the group dialout. Through the guest's own
# CDC-ACM device (COM1; DSR following RTS 3 ms after a rise and 1.5 ms after a fall), 50 pulses
# of 10 / 10 ms; then on the 8250's internal loop (COM2, --loopback --measure cts), ended by
# --count, by SIGTERM after two seconds, and on the guest's console by the host's Esc. Each
# run's status and output follow its "guest: run NAME" line as "probe: tocsa.com ..." lines,
# and a second of stillness at the register parts the UART's runs.
# It drives the emulated PC's own serial ports (ttyS0 is the guest's console) and makes a USB
# device for its kernel: inside the guest only, whose image carries the mark; a host has none.
[ -e /etc/pyx-guest ] || { echo "a scenario of the emulated PC; it runs inside the guest only" >&2; exit 1; }
. /scenarios/common.sh || exit 1
wait_for_device /dev/ttyS1 || exit 1
pin_interrupts
export PYX_COM1=/dev/ttyACM0 PYX_COM2=/dev/ttyS1
# run NAME ARGUMENTS...: tocsa.com from a script, without a screen.
run() {
  echo "guest: run $1"
  shift
  as_user bench taskset -c "$PROGRAM_CPUS" tocsa.com "$@" </dev/null >/tmp/out 2>&1
  echo "probe: tocsa.com ended $?"
  sed 's/^/probe: tocsa.com /' /tmp/out
}
start_acm_device --follow dsr --after-rise 3000 --after-fall 1500 || exit 1
run cdc-acm --port 1 --t1 10000 --t2 10000 --count 50 --measure dsr --json
stop_acm_device

sleep 1
run loop-count --port 2 --t1 1000 --t2 1000 --count 200 --loopback --measure cts --json
sleep 1
echo "guest: run loop-sigterm"
as_user bench taskset -c "$PROGRAM_CPUS" tocsa.com --port 2 --t1 1000 --t2 1000 --seconds 600 \
  --loopback --measure cts --json </dev/null >/tmp/out 2>&1 &
sleep 2
kill -TERM "$(pidof tocsa.com)"
wait $!
echo "probe: tocsa.com ended $?"
sed 's/^/probe: tocsa.com /' /tmp/out
sleep 1
echo "guest: run loop-esc"
stty -F /dev/ttyS0 rows 25 cols 80
export TERM=xterm-256color LANG=C.UTF-8
as_user bench taskset -c "$PROGRAM_CPUS" setsid -c tocsa.com --port 2 --t1 1000 --t2 1000 \
  --loopback --measure cts </dev/ttyS0 >/dev/ttyS0 2>&1
echo "probe: tocsa.com ended $?"
