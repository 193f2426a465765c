# Shared by the scenarios: wait for the USB adapter, and pin the work away from the console.
wait_for_device() {
  for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.05; done
  echo "guest: $1 never appeared"
  return 1
}
# The console's and the USB controller's interrupts go to the last CPU; the programs run on
# the others, so a screen update does not take a CPU from the timing thread.
pin_interrupts() {
  last=$(($(nproc) - 1))
  mask=$(printf '%x' $((1 << last)))
  for irq in $(awk -F: '/ttyS0|serial|xhci/ {gsub(/ /, "", $1); print $1}' /proc/interrupts); do
    echo "$mask" >"/proc/irq/$irq/smp_affinity" 2>/dev/null
  done
  PROGRAM_CPUS=0-$((last - 1))
  [ "$last" -gt 0 ] || PROGRAM_CPUS=0
}
