# A user outside the group dialout: pyx on the guest's console, driven by keys from the host,
# whose Workouts the ports' nodes refuse; then tocsa.com from a script on COM2 and COM3, its
# status and what it said as "probe: tocsa.com ..." lines.
# It drives the emulated PC's own serial ports (ttyS0 is the guest's console): inside the
# guest only, whose image carries the mark; a host has none.
[ -e /etc/pyx-guest ] || { echo "a scenario of the emulated PC; it runs inside the guest only" >&2; exit 1; }
. /scenarios/common.sh || exit 1
wait_for_device /dev/ttyS1 && wait_for_device /dev/ttyUSB0 || exit 1
stty -F /dev/ttyS0 rows 25 cols 80
export TERM=xterm-256color LANG=C.UTF-8 PYX_SOUND=off
echo "guest: pyx starts"
as_user visitor setsid -c pyx </dev/ttyS0 >/dev/ttyS0 2>&1
echo "guest: pyx ended $?"
for port in 2 3; do
  as_user visitor tocsa.com --t1 1000 --t2 500 --port $port --count 50 </dev/null \
    >/tmp/out 2>/tmp/err
  echo "probe: tocsa.com --port $port ended $?"
  sed 's/^/probe: tocsa.com stdout /' /tmp/out
  sed 's/^/probe: tocsa.com stderr /' /tmp/err
done
