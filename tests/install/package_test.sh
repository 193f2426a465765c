#!/usr/bin/env bash
# make package's package, checked: lintian reports no error, it installs into a scratch root
# of its own (never this machine's), its files are there, and it removes cleanly.
#   tests/install/package_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
build=$work/build
cmake -S "$source_dir" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
  -DPYX_DEBIAN_FLAGS=ON >/dev/null
cmake --build "$build" -j 4 --target pyx tocsa pyx_gzipped_docs >/dev/null
rm -f "$build"/pyx_*.deb
(cd "$build" && cpack >/dev/null)
package=$(ls "$build"/pyx_*_amd64.deb)
echo "built $(basename "$package")"

depends=$(dpkg-deb -f "$package" Depends)
echo "Depends: $depends"
for library in libc6 libncursesw6 libasound2; do
  [[ $depends == *"$library"* ]] || { echo "no dependency on $library"; exit 1; }
done

# lintian's tags of severity error start with "E:".
lintian_output=$(lintian "$package" 2>/dev/null || true)
echo "$lintian_output"
if grep -q "^E:" <<<"$lintian_output"; then echo "lintian reports errors"; exit 1; fi
# Built with Debian's flags, it shows no hardening tag even to the pedantic run.
hardening=$(lintian --pedantic --display-info "$package" 2>/dev/null | grep "hardening-" || true)
[[ -z $hardening ]] || { echo "$hardening"; echo "lintian: hardening missing"; exit 1; }

# A root with an empty dpkg database: the libraries are not there, so dependencies are waived.
root=$work/root
rm -rf "$root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
dpkg_root=(dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless
           --log=/dev/null)
"${dpkg_root[@]}" -i "$package" >/dev/null 2>"$work/dpkg.log" || { cat "$work/dpkg.log"; exit 1; }
for file in usr/bin/pyx usr/bin/tocsa.com usr/share/man/man1/pyx.1.gz \
            usr/share/man/man1/tocsa.com.1.gz usr/share/doc/pyx/copyright \
            usr/share/doc/pyx/changelog.Debian.gz usr/share/doc/pyx/README.md.gz \
            usr/share/bash-completion/completions/pyx usr/share/bash-completion/completions/tocsa.com; do
  [[ -f $root/$file ]] || { echo "not installed: $file"; exit 1; }
done
dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}\n' pyx | grep -q "install ok installed"
# The postinst gives tocsa.com its two capabilities, where setcap can (root, a file system that
# keeps them).
if [[ $(id -u) -eq 0 ]] && command -v setcap >/dev/null && command -v getcap >/dev/null; then
  capabilities=$(getcap "$root/usr/bin/tocsa.com")
  echo "capabilities: $capabilities"
  [[ $capabilities == *cap_ipc_lock,cap_sys_nice=ep* ]] || { echo "tocsa.com has not its capabilities"; exit 1; }
fi
"${dpkg_root[@]}" -r pyx >/dev/null 2>"$work/dpkg.log" || { cat "$work/dpkg.log"; exit 1; }
left=$(find "$root/usr" -type f 2>/dev/null || true)
[[ -z $left ]] || { echo "left after removal: $left"; exit 1; }
echo "installed and removed in $root"
