# The guest's own CDC-ACM device (acm_device, on gadgetfs over dummy_hcd) behind the kernel's
# cdc-acm driver, as the user in the group dialout sees it: three devices one after another,
# each answering the probe's changes of RTS (every 20 ms, through PYX's serial layer) on its
# inputs, which the probe waits for with TIOCMIWAIT. DSR following RTS 3 ms after a rise and
# 1.5 ms after a fall; DCD and RI following its inverse, every 3rd change lost; RI alone.
# It makes a USB device for the emulated PC's kernel: inside the guest only, whose image
# carries the mark; a host has none.
[ -e /etc/pyx-guest ] || { echo "a scenario of the emulated PC; it runs inside the guest only" >&2; exit 1; }
. /scenarios/common.sh || exit 1
pin_interrupts
for options in "--follow dsr --after-rise 3000 --after-fall 1500" \
               "--follow dcd,ri --inverted --after-rise 2000 --after-fall 4000 --lose-every 3" \
               "--follow ri --after-rise 2000 --after-fall 2000"; do
  # shellcheck disable=SC2086  # the options are words
  start_acm_device $options || exit 1
  as_user bench taskset -c "$PROGRAM_CPUS" line_probe answers /dev/ttyACM0 20000 40
  stop_acm_device
done
