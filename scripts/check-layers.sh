#!/usr/bin/env bash
# The layers only point down: every #include "..." in src/ and apps/ is checked against the
# table of allowed edges below (the same table as in src/README.md). An include of a layer
# the table does not list for the includer fails, with the file and line.
#   scripts/check-layers.sh [ROOT]   (ROOT: the folder holding src/ and apps/; this checkout by default)
# Every library still sees all of src/ (its include path is src/), so the build alone would
# let an upward include through; this check is what stops it.
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2

# layer: the layers it may include besides itself. A file's layer is the longest entry that
# its path (below src/) starts with; apps/ is the layer "apps".
platform_bottom="platform/services platform/pc platform/posix"
platform_devices="$platform_bottom platform/serial platform/terminal platform/sound"
declare -A allowed=(
  [platform/services]=""
  [platform/pc]="platform/services"
  [platform/posix]="platform/services"
  [platform/terminal]="$platform_bottom"
  [platform/serial]="$platform_bottom"
  [platform/sound]="$platform_bottom"
  [platform/fake]="$platform_devices"
  [platform/linux]="$platform_devices"
  [toolkit]="$platform_bottom"
  [feedback]="$platform_bottom toolkit"
  [run]="$platform_bottom"
  [handover]="$platform_bottom toolkit"
  [wave]="$platform_devices toolkit feedback run"
  [pulse]="$platform_devices toolkit feedback run handover"
  [generator]="$platform_devices toolkit handover"
  [shell]="$platform_devices toolkit feedback run handover wave pulse"
  [apps]="$platform_devices platform/linux toolkit feedback run handover wave pulse generator shell"
)

# The layer of a path below src/ (or "apps/..."), or nothing when no layer holds it.
layer_of() {
  local path=$1 best="" layer
  [[ $path == apps/* ]] && { echo apps; return; }
  for layer in "${!allowed[@]}"; do
    if [[ $path == "$layer"/* && ${#layer} -gt ${#best} ]]; then best=$layer; fi
  done
  echo "$best"
}

status=0 edges=0
while IFS=: read -r file line text; do
  target=${text#*\"}
  target=${target%%\"*}
  from=$(layer_of "${file#src/}")
  to=$(layer_of "$target")
  if [[ -z $from || -z $to ]]; then
    echo "$file:$line: ${to:+this file}${to:-$target} is in no layer; add its folder to the table in scripts/check-layers.sh and src/README.md"
    status=1
    continue
  fi
  edges=$((edges + 1))
  [[ $from == "$to" ]] && continue
  if [[ " ${allowed[$from]} " != *" $to "* ]]; then
    echo "$file:$line: $from includes $target ($to), which the layer table (src/README.md) does not allow; move what both need down"
    status=1
  fi
done < <(grep -rn --include='*.h' --include='*.cpp' '^#include "' src apps)

if [[ $status -eq 0 ]]; then
  echo "layers: $edges includes, none pointing up"
else
  echo "layers: includes above point up or out of the table"
fi
exit $status
