# The serial layer on the kernel's 8250 driver (ttyS1) and on ftdi_sio (ttyUSB0): the settings
# after open, a known pattern of writes, and the two ways a line is busy.
# It drives the emulated PC's own serial ports (ttyS0 is the guest's console): inside the
# guest only, whose image carries the mark; a host has none.
[ -e /etc/pyx-guest ] || { echo "a scenario of the emulated PC; it runs inside the guest only" >&2; exit 1; }
. /scenarios/common.sh || exit 1
wait_for_device /dev/ttyUSB0
for device in /dev/ttyS1 /dev/ttyUSB0; do
  echo "guest: device $device"
  line_probe pattern "$device"
  # Held open by PYX (exclusive mode): another user is refused.
  chmod 666 "$device"
  line_probe keep "$device" 2 &
  sleep 0.5
  su -s /bin/sh nobody -c "line_probe open $device"
  wait
  # Locked by another program: PYX is refused, even as root.
  line_probe hold "$device" 2 &
  sleep 0.5
  line_probe open "$device"
  wait
done
