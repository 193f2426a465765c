# How long one write takes on each driver, back to back (for the benchmark's notes).
. /scenarios/common.sh
wait_for_device /dev/ttyUSB0
pin_interrupts
for device in /dev/ttyS1 /dev/ttyUSB0; do
  echo "guest: device $device"
  taskset -c "$PROGRAM_CPUS" line_probe timing "$device" 2000
done
