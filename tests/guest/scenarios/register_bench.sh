# The register benchmark's run: tocsa.com's engine and a script's naive loop side by side, half
# periods of 1 ms and 100 µs, on the 8250 and on ftdi_sio. The host splits the writes it sees
# at the register into these runs by the pauses between them.
. /scenarios/common.sh
wait_for_device /dev/ttyUSB0
pin_interrupts
seconds=${PYX_BENCH_SECONDS:-3}
for device in /dev/ttyS1 /dev/ttyUSB0; do
  for half in 1000 100; do
    for loop in engine naive; do
      echo "guest: run $device $half $loop"
      taskset -c "$PROGRAM_CPUS" line_probe "$loop" "$device" "$half" "$seconds"
      sleep 0.5
    done
  done
done
