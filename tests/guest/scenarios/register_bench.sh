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
# The USB controller's interrupt on one CPU: 0 is the one the loops run on.
usb_interrupt_on() {
  for irq in $(awk -F: '/xhci/ {gsub(/ /, "", $1); print $1}' /proc/interrupts); do
    printf '%x' $((1 << $1)) >"/proc/irq/$irq/smp_affinity"
  done
}
other_cpu=$(($(nproc) - 1))
# The USB controller's interrupt goes to the CPU the loop runs on: its completion then wakes the
# writing thread there, where a wake-up across virtual CPUs takes milliseconds in emulation.
usb_interrupt_on 0
seconds=${PYX_BENCH_SECONDS:-3}
# The output the trains are on (tocsa.com's --line): rts, dtr or pair.
line=${PYX_BENCH_LINE:-rts}
echo "guest: line $line"
for device in /dev/ttyS1 /dev/ttyUSB0; do
  for half in 1000 100; do
    for loop in engine naive; do
      echo "guest: run $device $half $loop"
      as_user bench taskset -c 0 line_probe "$loop" "$device" "$half" "$seconds" "$line"
      sleep 0.5
    done
  done
  if [ "$device" = /dev/ttyUSB0 ]; then
    # What the warm-up (a GET_MODEM_STATUS before each edge that follows a sleep) buys on the
    # adapter, with the controller's interrupt on the loop's CPU and on another. At 10 ms the
    # engine sleeps before every edge even with the emulated PC's wake-up latency; at 1 ms it
    # sleeps only while that latency leaves room.
    for irq_cpu in 0 "$other_cpu"; do
      usb_interrupt_on "$irq_cpu"
      where=loop-cpu
      [ "$irq_cpu" = 0 ] || where=other-cpu
      for half in 1000 10000; do
        for loop in engine engine-cold; do
          echo "guest: run $device $half $loop irq=$where"
          as_user bench taskset -c 0 line_probe "$loop" "$device" "$half" "$seconds" "$line"
          sleep 0.5
        done
      done
    done
    usb_interrupt_on 0
  fi
  # tocsa.com itself at 1000 / 500 µs, without its screen. Its main thread wakes every 10 ms to
  # empty the edge ring; on the 8250, whose writes never sleep, it gets a CPU of its own.
  cpus=0
  [ "$device" = /dev/ttyS1 ] && cpus=$PROGRAM_CPUS
  echo "guest: run $device 1000 tocsa.com"
  (export PYX_COM1=none PYX_COM2=$device
   as_user bench taskset -c "$cpus" tocsa.com --t1 1000 --t2 500 --port 2 \
     --seconds "$seconds" --line "$line" --no-screen) | sed 's/^/probe: summary /'
  sleep 0.5
done
