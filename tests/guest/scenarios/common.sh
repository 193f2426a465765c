# Shared by the scenarios: wait for a serial port, run a program as one of the guest's users,
# and pin the work away from the console.

# Waits until the port's node is there with the group the init's listener gives it, as a
# user's program would find it once udev is done.
wait_for_device() {
  for _ in $(seq 100); do
    [ -e "$1" ] && [ "$(stat -c %G "$1")" = dialout ] && return 0
    sleep 0.05
  done
  echo "guest: $1 never appeared with the group dialout"
  return 1
}
# Runs a command as one of the guest's users (bench is in dialout, visitor is not): in the
# user's own folder, with the groups /etc/group gives the user and this environment. busybox's
# su asks root for no password and needs no PAM.
as_user() {
  user=$1
  shift
  (cd "/home/$user" && HOME=/home/$user su -p -s /bin/sh -c '"$@"' -- "$user" "$user" "$@")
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
# Starts the guest's own CDC-ACM device (acm_device, on gadgetfs) with these options on the
# last CPU, where the interrupts are, its "device:" lines kept in /tmp/acm-device.log; waits
# for the node the cdc-acm driver gives it. "guest: acm_device OPTIONS" begins its part of the
# log.
start_acm_device() {
  echo "guest: acm_device $*"
  taskset -c $(($(nproc) - 1)) acm_device "$@" >/tmp/acm-device.log 2>&1 &
  ACM_DEVICE=$!
  wait_for_device /dev/ttyACM0
}
# Stops it, which unplugs it from the host, and prints its lines once the node is gone.
stop_acm_device() {
  kill "$ACM_DEVICE"
  wait "$ACM_DEVICE"
  for _ in $(seq 100); do
    [ -e /dev/ttyACM0 ] || break
    sleep 0.05
  done
  cat /tmp/acm-device.log
}
