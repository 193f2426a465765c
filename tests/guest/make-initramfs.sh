#!/usr/bin/env bash
# Builds the guest's initramfs: busybox, the kernel's USB serial modules and those of an emulated
# USB device controller (dummy_hcd, gadgetfs) with the CDC-ACM host driver, pyx, tocsa.com and
# the guest-side probe and USB device with their shared libraries, the terminfo entry the host's terminal speaks,
# the init and the scenarios. The kernel is the newest one installed under /boot.
#   make-initramfs.sh OUT.cpio.gz KERNEL_OUT PROGRAM...
set -euo pipefail
out=$1 kernel_out=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

kernel=$(ls -1 /boot/vmlinuz-* 2>/dev/null | sort -V | tail -1 || true)
[[ -n "$kernel" ]] || { echo "no kernel under /boot: install the Debian package linux-image-amd64" >&2; exit 1; }
[[ -r "$kernel" ]] || { echo "$kernel is readable by root only: run the guest tests as root, or sudo chmod o+r $kernel" >&2; exit 1; }
release=${kernel#/boot/vmlinuz-}
modules=/lib/modules/$release
[[ -d "$modules" ]] || { echo "no $modules for $kernel: reinstall linux-image-amd64" >&2; exit 1; }
busybox=/bin/busybox
[[ -x "$busybox" ]] || { echo "no $busybox: install the Debian package busybox-static" >&2; exit 1; }
command -v cpio >/dev/null || { echo "no cpio: install the Debian package cpio" >&2; exit 1; }

root=$(mktemp -d)
chmod 755 "$root"  # the root folder of the guest, where another user must find /bin
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,sbin,dev,proc,sys,tmp,run,etc,lib/modules,usr/share/terminfo/x,work}
cp "$busybox" "$root/bin/busybox"
for applet in $("$busybox" --list); do
  [[ -e "$root/bin/$applet" ]] || ln -s busybox "$root/bin/$applet"
done

# The USB host controller and the adapter's driver, then the emulated device controller, the
# file system a user-space device is made on and the CDC-ACM driver that binds to it; loaded
# in this order by the init.
for module in usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio udc-core dummy_hcd gadgetfs \
              cdc-acm; do
  path=$(find "$modules/kernel" -name "${module}.ko*" | head -1)
  [[ -n "$path" ]] || { echo "module $module missing from $modules" >&2; exit 1; }
  case "$path" in
    *.ko.xz) xz -dc "$path" >"$root/lib/modules/$module.ko" ;;
    *.ko.zst) zstd -dqc "$path" >"$root/lib/modules/$module.ko" ;;
    *) cp "$path" "$root/lib/modules/$module.ko" ;;
  esac
done

# The programs and everything the dynamic loader needs for them.
for program in "$@"; do
  cp "$program" "$root/bin/"
  ldd "$program" | awk '/=>/ {print $3} $1 ~ /^\// {print $1}' | while read -r lib; do
    [[ -f "$lib" ]] || continue
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  done
done
cp "$(find /usr/share/terminfo /lib/terminfo -name xterm-256color | head -1)" "$root/usr/share/terminfo/x/"
# The UTF-8 locale the programs draw the PC characters in.
mkdir -p "$root/usr/lib/locale"
cp -r /usr/lib/locale/C.utf8 "$root/usr/lib/locale/"

cp "$here/init" "$root/init"
cp "$here/serial-nodes" "$root/sbin/serial-nodes"
mkdir -p "$root/scenarios"
cp "$here"/scenarios/*.sh "$root/scenarios/"
chmod +x "$root/init" "$root/sbin/serial-nodes" "$root"/scenarios/*.sh
# The mark the scenarios and the probe look for before they touch a serial port.
echo "the emulated PC of PYX's real-driver tests" >"$root/etc/pyx-guest"
# The users the scenarios run the programs as: bench in the group dialout, which may open the
# serial ports, as a user added to it on Debian is; visitor outside it.
cat >"$root/etc/passwd" <<'USERS'
root:x:0:0:root:/:/bin/sh
bench:x:1000:1000:bench:/home/bench:/bin/sh
visitor:x:1001:1001:visitor:/home/visitor:/bin/sh
nobody:x:65534:65534:nobody:/:/bin/sh
USERS
cat >"$root/etc/group" <<'GROUPS'
root:x:0:
dialout:x:20:bench
bench:x:1000:
visitor:x:1001:
nogroup:x:65534:
GROUPS

(cd "$root" && find . | cpio -o -H newc --quiet) | gzip -1 >"$out.tmp"
mv "$out.tmp" "$out"
cp "$kernel" "$kernel_out"
