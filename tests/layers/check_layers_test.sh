#!/usr/bin/env bash
# The layer check passes on the source as it is and fails on each planted include that points
# up, naming the file. Works on a copy of src/ and apps/; the checkout is never touched.
#   tests/layers/check_layers_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
check="$source_dir/scripts/check-layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

fresh_copy() {
  rm -rf "$scratch/tree"
  mkdir -p "$scratch/tree"
  cp -r "$source_dir/src" "$source_dir/apps" "$scratch/tree/"
}

fresh_copy
if ! "$check" "$scratch/tree" >"$scratch/out" 2>&1; then
  echo "FAIL: the source as it is does not pass:"; cat "$scratch/out"; failures=$((failures + 1))
fi

# file that gets the include | the include | why it points up
cases=(
  "src/toolkit/pick_list.cpp|feedback/sound_cues.h|the toolkit is below feedback"
  "src/wave/workout.cpp|shell/run_state.h|a command is below the shell"
  "src/pulse/describe.cpp|wave/workout.h|one command does not include another"
  "src/run/port_table.cpp|wave/workout.h|what every command uses is below the commands"
  "src/handover/parameter_file.cpp|pulse/describe.h|the shared module is below pyx's commands"
  "src/generator/generator.cpp|shell/program.h|the generator never sees pyx's shell"
  "src/feedback/sound_cues.cpp|platform/linux/linux_platform.h|only a program's start wires the platform"
  "src/platform/services/clock.h|platform/pc/console.h|the interfaces are the platform's bottom"
  "src/platform/serial/sim_line.cpp|toolkit/draw_window.h|the platform is below the toolkit"
  "src/shell/program.cpp|generator/generator.h|the shell does not reach into tocsa.com"
  "src/generator/pulse_engine.cpp|feedback/sound_cues.h|tocsa.com shares only the hand-over module"
  "src/shell/program.cpp|tests/support/screen_check.h|an include outside every layer"
)
for case in "${cases[@]}"; do
  IFS='|' read -r file include why <<<"$case"
  fresh_copy
  sed -i "1a #include \"$include\"" "$scratch/tree/$file"
  if "$check" "$scratch/tree" >"$scratch/out" 2>&1; then
    echo "FAIL: $file including $include passed ($why)"; failures=$((failures + 1))
  elif ! grep -q "^$file:2: " "$scratch/out"; then
    echo "FAIL: $file including $include failed without naming the line:"; cat "$scratch/out"
    failures=$((failures + 1))
  fi
done

[[ $failures -eq 0 ]] && echo "layer check: passes as it is, fails on ${#cases[@]} planted includes"
exit $((failures > 0))
