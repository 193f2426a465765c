# The serial layer on the kernel's 8250 driver (ttyS1) and on ftdi_sio (ttyUSB0), as the user
# in the group dialout: the settings after open, a known pattern of writes, and the two ways a
# line is busy; and the user outside the group, refused by the node.
# It drives the emulated PC's own serial ports (ttyS0 is the guest's console): inside the
# guest only, whose image carries the mark; a host has none.
[ -e /etc/pyx-guest ] || { echo "a scenario of the emulated PC; it runs inside the guest only" >&2; exit 1; }
. /scenarios/common.sh || exit 1
wait_for_device /dev/ttyS1 && wait_for_device /dev/ttyUSB0 || exit 1
for device in /dev/ttyS1 /dev/ttyUSB0; do
  echo "guest: device $device"
  as_user bench line_probe pattern "$device"
  # Held open by PYX (exclusive mode): any other opener but root is refused.
  as_user bench line_probe keep "$device" 2 &
  sleep 0.5
  as_user bench line_probe open "$device"
  wait
  # Locked by another program: PYX is refused, even as root, whom exclusive mode lets by.
  as_user bench line_probe hold "$device" 2 &
  sleep 0.5
  line_probe open "$device"
  wait
  # Outside the group dialout: the node refuses the open, and the failure names the group.
  as_user visitor line_probe open "$device"
done
