# pyx on the guest's console as the user in the group dialout, driven by keys from the host; it
# may hand over to tocsa.com. Then, with pyx.port=N on the kernel's command line, the same
# train on COM N from a script: tocsa.com --t1 1000 --t2 500 --port N --count 500, its summary
# and status as "probe: tocsa.com ..." lines.
# It drives the emulated PC's own serial ports (ttyS0 is the guest's console): inside the
# guest only, whose image carries the mark; a host has none.
[ -e /etc/pyx-guest ] || { echo "a scenario of the emulated PC; it runs inside the guest only" >&2; exit 1; }
. /scenarios/common.sh || exit 1
wait_for_device /dev/ttyS1 && wait_for_device /dev/ttyUSB0 || exit 1
pin_interrupts
cp /bin/tocsa.com /home/bench/tocsa.com
stty -F /dev/ttyS0 rows 25 cols 80
export TERM=xterm-256color LANG=C.UTF-8 PYX_SOUND=off
echo "guest: pyx starts"
as_user bench taskset -c "$PROGRAM_CPUS" setsid -c pyx </dev/ttyS0 >/dev/ttyS0 2>&1
echo "guest: pyx ended $?"
port=$(sed -n 's/.*pyx\.port=\([1-4]\).*/\1/p' /proc/cmdline)
[ -n "$port" ] || exit 0
# A second of stillness at the register between the generator's train and the script's.
sleep 1
echo "guest: tocsa.com from a script on COM$port"
as_user bench taskset -c "$PROGRAM_CPUS" tocsa.com --t1 1000 --t2 500 --port "$port" \
  --count 500 </dev/null >/tmp/summary 2>&1
echo "probe: tocsa.com ended $?"
sed 's/^/probe: tocsa.com /' /tmp/summary
