#!/usr/bin/env bash
# Builds pyx with a scratch install prefix and installs it twice: into a scratch DESTDIR, whose
# files are checked here, and into the prefix itself, where the installed-pyx test runs it.
# The prefix is compiled into pyx, so it gets a build of its own.
#   tests/install/scratch_install.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
prefix=$work/prefix
rm -rf "$work/destdir" "$prefix"
cmake -S "$source_dir" -B "$work/build" -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/build" -j 4 --target pyx tocsa pyx_gzipped_docs >/dev/null

DESTDIR=$work/destdir cmake --install "$work/build" --strip >/dev/null
root=$work/destdir$prefix
status=0
for file in bin/pyx bin/tocsa.com share/man/man1/pyx.1.gz share/man/man1/tocsa.com.1.gz \
            share/doc/pyx/README.md.gz share/doc/pyx/copyright share/doc/pyx/changelog.Debian.gz \
            share/bash-completion/completions/pyx share/bash-completion/completions/tocsa.com; do
  if [[ ! -f $root/$file ]]; then echo "missing: $file"; status=1; fi
done
for program in pyx tocsa.com; do
  [[ -x $root/bin/$program ]] || { echo "not executable: bin/$program"; status=1; }
  file "$root/bin/$program" | grep -q "not stripped" && { echo "not stripped: bin/$program"; status=1; }
done
for page in pyx.1 tocsa.com.1; do
  # Every page reads without a warning from groff.
  warnings=$(zcat "$root/share/man/man1/$page.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z 2>&1)
  [[ -z $warnings ]] || { echo "$page: $warnings"; status=1; }
done
unexpected=$(cd "$work/destdir" && find . -type f | grep -v "^.$prefix/" || true)
[[ -z $unexpected ]] || { echo "installed outside the prefix: $unexpected"; status=1; }
# The completions complete: an option from its start, a COM slot after --port, an output after
# --line.
completes() {  # FILE WORDS... EXPECTED
  local expected=${*: -1} words=("${@:2:$#-2}")
  got=$(bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1));
                 "$(complete -p "$1" | sed "s/.*-F \([^ ]*\).*/\1/")"; echo "${COMPREPLY[*]}"' \
        _ "$1" "${words[@]}")
  [[ $got == "$expected" ]] || { echo "completion of ${words[*]}: \"$got\", not \"$expected\""; status=1; }
}
completion=$root/share/bash-completion/completions
completes "$completion/tocsa.com" tocsa.com --po "--port"
completes "$completion/tocsa.com" tocsa.com --port "" "1 2 3 4"
completes "$completion/tocsa.com" tocsa.com --line "" "rts dtr pair"
completes "$completion/tocsa.com" tocsa.com --measure "" "cts dsr dcd ri"
completes "$completion/tocsa.com" tocsa.com --me "--measure"
completes "$completion/tocsa.com" tocsa.com --lo "--loopback"
completes "$completion/pyx" pyx --s "--simulate"
# make uninstall takes away what the install put there.
make -s -C "$source_dir" uninstall INSTALL_BUILD="$work/build" DESTDIR="$work/destdir" >/dev/null
left=$(find "$work/destdir" -type f)
[[ -z $left ]] || { echo "left after make uninstall: $left"; status=1; }
[[ $status -eq 0 ]] || exit $status

cmake --install "$work/build" >/dev/null
echo "installed into $prefix"
