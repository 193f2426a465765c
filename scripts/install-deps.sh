#!/usr/bin/env bash
# Installs the Debian packages PYX needs, or says which command does it.
#   scripts/install-deps.sh          what building and running needs
#   scripts/install-deps.sh --test   and what the tests need besides
set -euo pipefail

# dpkg-dev: make package works out the package's dependencies with its dpkg-shlibdeps.
packages=(cmake g++ make pkg-config libncurses-dev libasound2-dev libgtest-dev libgmock-dev libvterm-dev
          dpkg-dev)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(sox alsa-utils sigrok-cli clang libclang-rt-14-dev clang-tidy cppcheck)
  # The install and package tests: lintian, file (stripped?), groff (the manual pages).
  packages+=(lintian file groff-base)
  # setcap and getcap: the package's postinst, and the tests of tocsa.com's capabilities.
  packages+=(libcap2-bin)
  # localedef and the locales' sources: the keys under a Latin-5 locale made for the test.
  packages+=(locales)
  # The real-driver tests: an emulated PC, a kernel with its USB serial modules, busybox for the
  # guest's tools, cpio for its initramfs; gnuplot draws the register benchmark's picture.
  packages+=(qemu-system-x86 linux-image-amd64 busybox-static cpio gnuplot-nox)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

if [[ $(id -u) -ne 0 ]]; then
  echo "PYX needs these Debian packages; install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "Installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
