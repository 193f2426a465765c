#!/usr/bin/env bash
# The end-to-end tests on a machine that is busy on every CPU: a busy loop at this script's
# own niceness on each CPU it may use, then the tests three times in a row; any failure fails.
#   scripts/test-under-load.sh                  the e2e tests, as many at once as there are CPUs
#   scripts/test-under-load.sh --cpus 0,1       and then three times more on CPUs 0 and 1 only
#   scripts/test-under-load.sh --no-real-time   root's tests without real-time scheduling, as
#                                               a user without the right to it runs them
#   options: --runs N (3), --jobs N (CPUs), --label NAME (e2e: a test folder), --build DIR (build)
set -euo pipefail

runs=3
jobs=$(nproc)
label=e2e
build=build
cpus=
runner=()
usage() {
  sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
}
while [[ $# -gt 0 ]]; do
  case "$1" in
    --runs) runs=${2:?}; shift 2 ;;
    --jobs) jobs=${2:?}; shift 2 ;;
    --label) label=${2:?}; shift 2 ;;
    --build) build=${2:?}; shift 2 ;;
    --cpus) cpus=${2:?}; shift 2 ;;
    # Without CAP_SYS_NICE the timing thread can have neither real-time scheduling nor a
    # negative nice value: it competes with the busy loops as any thread does.
    --no-real-time) runner=(setpriv --bounding-set -sys_nice); shift ;;
    *) usage ;;
  esac
done
[[ "$runs" =~ ^[1-9][0-9]*$ && "$jobs" =~ ^[1-9][0-9]*$ ]] || usage

cd "$(dirname "$0")/.."
[[ -f "$build/CMakeCache.txt" ]] || cmake -S . -B "$build"
if ! cmake --build "$build" -j "$jobs" >"$build/under-load-build.log" 2>&1; then
  cat "$build/under-load-build.log"
  exit 1
fi

# The CPUs this process may run on, one a line: "0-3,8" becomes 0 1 2 3 8.
allowed_cpus() {
  local list range
  list=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
  for range in ${list//,/ }; do
    seq "${range%-*}" "${range#*-}"
  done
}

loops=()
stop_loops() {
  local pid
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
  loops=()
}
trap stop_loops EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
for cpu in $(allowed_cpus); do
  taskset -c "$cpu" sh -c 'while :; do :; done' &
  loops+=("$!")
done
echo "busy loops on ${#loops[@]} CPUs"

failed=0
# One run: the tests of the label, timed, on the CPUs given (all when empty).
run_once() {
  local where=$1 jobs_here=$2 name=$3 start status
  start=$(date +%s)
  status=0
  local pinned=()
  [[ -n "$where" ]] && pinned=(taskset -c "$where")
  "${runner[@]}" "${pinned[@]}" ctest --test-dir "$build" -L "^${label}\$" -j "$jobs_here" \
    --output-on-failure >"$build/under-load.log" 2>&1 || status=$?
  local summary
  summary=$(grep -E '^[0-9]+% tests passed' "$build/under-load.log" || echo "no tests ran")
  echo "$name: $summary ($(($(date +%s) - start)) s)"
  if [[ $status -ne 0 ]]; then
    failed=1
    local kept="$build/under-load-failed-$(date +%s).log"
    cp "$build/under-load.log" "$kept"
    sed -n '/^The following tests FAILED/,$p' "$kept"
    echo "their output: $kept"
  fi
}

for ((run = 1; run <= runs; ++run)); do
  run_once "" "$jobs" "run $run of $runs, all CPUs, -j $jobs"
done
if [[ -n "$cpus" ]]; then
  count=$(taskset -c "$cpus" nproc)
  for ((run = 1; run <= runs; ++run)); do
    run_once "$cpus" "$count" "run $run of $runs, CPUs $cpus, -j $count"
  done
fi
exit "$failed"
