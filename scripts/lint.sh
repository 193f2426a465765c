#!/usr/bin/env bash
# The layer check (scripts/check-layers.sh), then clang-tidy (.clang-tidy) and cppcheck
# (.cppcheck-suppressions) over src/ and apps/, with the compile commands of a configured build
# folder. Any finding fails.
#   scripts/lint.sh BUILD_FOLDER JOBS
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1 jobs=$2
status=0

scripts/check-layers.sh || status=1

sources=$(find src apps -name '*.cpp' | sort)
start=$SECONDS
# clang-tidy counts the warnings it hid on stderr ("N warnings generated."); only findings count.
# Each batch writes a log of its own: the parallel batches' lines would interleave in one file.
logs=$(mktemp -d)
printf '%s\n' $sources | xargs -P "$jobs" -n 4 sh -c \
  'log=$(mktemp "$1.XXXXXX"); shift; clang-tidy -p "$0" --quiet "$@" >"$log" 2>&1' \
  "$build" "$logs/batch"
tidy=$?
cat "$logs"/batch.* >"$build/clang-tidy.log"
rm -rf "$logs"
findings=$(grep -v -E '^[0-9]+ warnings?( and [0-9]+ errors?)? generated\.$|^$' "$build/clang-tidy.log")
if [[ $tidy -eq 0 && -z $findings ]]; then
  echo "clang-tidy: $(wc -w <<<"$sources") files clean in $((SECONDS - start)) s"
else
  echo "$findings"
  echo "clang-tidy: findings above (all of it in $build/clang-tidy.log)"
  status=1
fi

start=$SECONDS
if cppcheck --project="$build/compile_commands.json" -i tests -i bench -i fuzz \
    --enable=warning,style,performance,portability --library=posix --std=c++20 \
    --inline-suppr --suppressions-list=.cppcheck-suppressions -j "$jobs" --quiet \
    --error-exitcode=1 --template='{file}:{line}:{column}: {severity} [{id}] {message}'; then
  echo "cppcheck: clean in $((SECONDS - start)) s"
else
  echo "cppcheck: findings above"
  status=1
fi
exit $status
