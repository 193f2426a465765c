# The CDC-ACM delay benchmark's run: the guest's own CDC-ACM device (DSR following RTS after a
# programmed delay) behind the kernel's cdc-acm driver, timed by tocsa.com --measure dsr over
# 10 / 10 ms pulses (PYX_BENCH_PULSES of them, 200 unless said), for each pair of delays after
# a rise and after a fall. tocsa.com runs as the user in the group dialout with the limits a
# real-time setup gives, as in the register benchmark; the device on the last CPU, where the
# interrupts are. Each device's lines follow its "guest: acm_device" line, tocsa.com's summary
# as a "probe: summary" line.
# It makes a USB device for the emulated PC's kernel: inside the guest only, whose image
# carries the mark; a host has none.
[ -e /etc/pyx-guest ] || { echo "a scenario of the emulated PC; it runs inside the guest only" >&2; exit 1; }
. /scenarios/common.sh || exit 1
pin_interrupts
ulimit -r 99
ulimit -l unlimited
pulses=${PYX_BENCH_PULSES:-200}
for delays in "500 500" "2000 1000" "5000 5000"; do
  # shellcheck disable=SC2086  # two words: after a rise, after a fall
  set -- $delays
  start_acm_device --follow dsr --after-rise "$1" --after-fall "$2" || exit 1
  (export PYX_COM1=/dev/ttyACM0
   as_user bench taskset -c "$PROGRAM_CPUS" tocsa.com --port 1 --t1 10000 --t2 10000 \
     --count "$pulses" --measure dsr --json </dev/null) | sed 's/^/probe: summary /'
  stop_acm_device
done
