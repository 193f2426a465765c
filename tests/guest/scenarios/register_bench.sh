# The register benchmark's run: tocsa.com's engine and a script's naive loop side by side, half
# periods of 1 ms and 100 µs, on the 8250 and on ftdi_sio. The host splits the writes it sees
# at the register into these runs by the pauses between them. They run as the user in the
# group dialout with the limits a real-time setup gives (limits.conf's rtprio and memlock), so
# that the engine gets the priority and the locked memory it asks for, as it does for root.
# It drives the emulated PC's own serial ports (ttyS0 is the guest's console): inside the
# guest only, whose image carries the mark; a host has none.
[ -e /etc/pyx-guest ] || { echo "a scenario of the emulated PC; it runs inside the guest only" >&2; exit 1; }
. /scenarios/common.sh || exit 1
wait_for_device /dev/ttyS1 && wait_for_device /dev/ttyUSB0 || exit 1
pin_interrupts
ulimit -r 99
ulimit -l unlimited
# The USB controller's interrupt goes to the CPU the loop runs on: its completion then wakes the
# writing thread there, where a wake-up across virtual CPUs takes milliseconds in emulation.
for irq in $(awk -F: '/xhci/ {gsub(/ /, "", $1); print $1}' /proc/interrupts); do
  echo 1 >"/proc/irq/$irq/smp_affinity"
done
seconds=${PYX_BENCH_SECONDS:-3}
for device in /dev/ttyS1 /dev/ttyUSB0; do
  for half in 1000 100; do
    for loop in engine naive; do
      echo "guest: run $device $half $loop"
      as_user bench taskset -c 0 line_probe "$loop" "$device" "$half" "$seconds"
      sleep 0.5
    done
  done
  # tocsa.com itself at 1000 / 500 µs, without its screen. Its main thread wakes every 10 ms to
  # empty the edge ring; on the 8250, whose writes never sleep, it gets a CPU of its own.
  cpus=0
  [ "$device" = /dev/ttyS1 ] && cpus=$PROGRAM_CPUS
  echo "guest: run $device 1000 tocsa.com"
  (export PYX_COM1=none PYX_COM2=$device
   as_user bench taskset -c "$cpus" tocsa.com --t1 1000 --t2 500 --port 2 \
     --seconds "$seconds" --no-screen) | sed 's/^/probe: summary /'
  sleep 0.5
done
