#!/usr/bin/env bash
# Runs each fuzz target for a bounded time and says how it went, one line a target.
#   scripts/run-fuzz.sh BUILD_FOLDER SECONDS TARGET...
# The seeds in fuzz/corpus/<target> are only read; what a run finds goes to
# BUILD_FOLDER/corpus/<target>, so later runs start from there. An input that breaks a property
# is kept as BUILD_FOLDER/crashes/<target>-crash-*; replay it with BUILD_FOLDER/fuzz_<target> FILE.
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1 seconds=$2
shift 2

leaks=$(scripts/leak-check-works.sh "$build")

failed=0
for target in "$@"; do
  mkdir -p "$build/corpus/$target" "$build/crashes" "$build/logs"
  log=$build/logs/$target.log
  start=$SECONDS
  if "$build/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -detect_leaks="$leaks" -print_final_stats=1 -artifact_prefix="$build/crashes/$target-" \
      "$build/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(grep -o '^stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    echo "fuzz $target: ${runs:-?} inputs in $((SECONDS - start)) s, no property broken"
  else
    failed=1
    echo "fuzz $target: FAILED (log $log)"
    grep -E 'property violated|ERROR|SUMMARY|Test unit written' "$log" | head -20
  fi
done
exit $failed
