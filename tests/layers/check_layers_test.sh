#!/usr/bin/env bash
# The layer check passes on the source as it is, fails on each planted include that points up
# naming the file and line, and fails on a table whose edges no include uses or that loop. Each
# planted include is one file in an overlay of its own, beside the real table; the checkout is
# never touched.
#   tests/layers/check_layers_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$1
check="$source_dir/scripts/check-layers.sh"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

if ! "$check" "$source_dir" >"$scratch/out" 2>&1; then
  echo "FAIL: the source as it is does not pass:"; cat "$scratch/out"; failures=$((failures + 1))
fi

# file that gets the include | the include | why it points up
cases=(
  "src/toolkit/pick_list.cpp|sound_cues/sound_cues.h|the toolkit is below the sound cues"
  "src/wave/workout.cpp|shell/run_state.h|a command is below the shell"
  "src/pulse/describe.cpp|wave/workout.h|one command does not include another"
  "src/ports/port_table.cpp|wave/workout.h|the port table is below the commands"
  "src/pulse_train/parameter_file.cpp|pulse/describe.h|the pulse train both programs know is below pyx's commands"
  "src/generator/screen_loop.cpp|shell/program.h|the generator never sees pyx's shell"
  "src/sound_cues/sound_cues.cpp|platform/linux/linux_platform.h|only a program's start wires the platform"
  "src/platform/services/clock.h|platform/pc/console.h|the interfaces are the platform's bottom"
  "src/platform/serial/sim_line.cpp|toolkit/draw_window.h|the platform is below the toolkit"
  "src/shell/program.cpp|generator/screen_loop.h|the shell does not reach into tocsa.com"
  "src/generator/pulse_engine.cpp|sound_cues/sound_cues.h|tocsa.com shares only the pulse train with pyx"
  "src/shell/program.cpp|tests/support/screen_check.h|an include outside every layer"
  "apps/tocsa_main.cpp|shell/program.h|tocsa.com is built without pyx's shell"
)
for index in "${!cases[@]}"; do
  IFS='|' read -r file include why <<<"${cases[$index]}"
  overlay="$scratch/case$index"
  mkdir -p "$overlay/src" "$(dirname "$overlay/$file")"
  cp "$source_dir/src/layers.txt" "$overlay/src/"
  sed "1a #include \"$include\"" "$source_dir/$file" >"$overlay/$file"
  if "$check" "$overlay" "$file" >"$scratch/out" 2>&1; then
    echo "FAIL: $file including $include passed ($why)"; failures=$((failures + 1))
  elif ! grep -q "^$file:2: " "$scratch/out"; then
    echo "FAIL: $file including $include failed without naming the line:"; cat "$scratch/out"
    failures=$((failures + 1))
  fi
done

# A table of its own over a tree of three parts: an edge nobody uses, and a loop.
#   name | the table | the line of the output that must come
tables=(
  "an unused edge|a:\nb: a\nc: a\n|src/layers.txt:3: c may include a, but no include of it does"
  "a loop|a: b\nb: a\nc:\n|src/layers.txt: the edges make a loop (a b)"
)
for index in "${!tables[@]}"; do
  IFS='|' read -r name table expected <<<"${tables[$index]}"
  tree="$scratch/table$index"
  mkdir -p "$tree/src/a" "$tree/src/b" "$tree/src/c" "$tree/apps"
  printf "$table" >"$tree/src/layers.txt"
  echo '#include "a/x.h"' >"$tree/src/b/y.h"
  [[ $name == "a loop" ]] && echo '#include "b/y.h"' >"$tree/src/a/x.h" || touch "$tree/src/a/x.h"
  touch "$tree/src/c/z.cpp"
  if "$check" "$tree" >"$scratch/out" 2>&1; then
    echo "FAIL: a table with $name passed"; failures=$((failures + 1))
  elif ! grep -qF "$expected" "$scratch/out"; then
    echo "FAIL: a table with $name failed without \"$expected\":"; cat "$scratch/out"
    failures=$((failures + 1))
  fi
done

[[ $failures -eq 0 ]] &&
  echo "layer check: passes as it is, fails on ${#cases[@]} planted includes and ${#tables[@]} bad tables"
exit $((failures > 0))
