# pyx on the guest's console, driven by keys from the host; it may hand over to tocsa.com.
# It drives the emulated PC's own serial ports (ttyS0 is the guest's console): inside the
# guest only, whose image carries the mark; a host has none.
[ -e /etc/pyx-guest ] || { echo "a scenario of the emulated PC; it runs inside the guest only" >&2; exit 1; }
. /scenarios/common.sh || exit 1
wait_for_device /dev/ttyUSB0
pin_interrupts
cp /bin/tocsa.com /work/tocsa.com
stty -F /dev/ttyS0 rows 25 cols 80
export TERM=xterm-256color LANG=C.UTF-8 PYX_SOUND=off HOME=/work
echo "guest: pyx starts"
taskset -c "$PROGRAM_CPUS" setsid -c pyx </dev/ttyS0 >/dev/ttyS0 2>&1
echo "guest: pyx ended $?"
grep -E 'CPU|ttyS|xhci' /proc/interrupts
