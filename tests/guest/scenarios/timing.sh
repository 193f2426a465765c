# How long one write takes on each driver, back to back, with the USB controller's interrupt
# on the programs' CPU or on a CPU of its own.
. /scenarios/common.sh
wait_for_device /dev/ttyUSB0
pin_interrupts
for device in /dev/ttyS1 /dev/ttyUSB0; do
  echo "guest: device $device, interrupts apart"
  taskset -c 0 line_probe timing "$device" 2000
done
for irq in $(awk -F: '/xhci/ {gsub(/ /, "", $1); print $1}' /proc/interrupts); do
  echo 1 >"/proc/irq/$irq/smp_affinity" 2>/dev/null
done
echo "guest: device /dev/ttyUSB0, interrupt on the same CPU"
taskset -c 0 line_probe timing /dev/ttyUSB0 2000
grep xhci /proc/interrupts | head -1
