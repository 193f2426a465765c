#!/usr/bin/env bash
# Every #include "..." in src/ and apps/ against the one table of layers, src/layers.txt. Fails,
# naming the file and line, on an include of a part the includer's line leaves out, on a file in
# no part, on an edge of the table that no include uses, and on a loop in the table. The build
# runs it (target pyx_layer_check) and so does make lint.
#   scripts/check-layers.sh [ROOT [FILE...]]
# ROOT holds src/ and apps/ (this checkout by default). Given FILEs (paths below ROOT), only
# their includes are checked, and the edges no include uses are not looked for.
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 2
(($# > 0)) && shift
table=src/layers.txt
[[ -r $table ]] || { echo "$table: missing; the check needs the table of layers"; exit 2; }

whole_tree=0
if (($# > 0)); then
  files=("$@")
else
  whole_tree=1
  mapfile -t files < <(find src apps -name '*.h' -o -name '*.cpp' | sort)
fi

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT
# The table, then "F path" for every file, then "I path:line:text" for every include.
{
  printf 'F %s\n' "${files[@]}"
  grep -Hn '^#include "' "${files[@]}" | sed 's/^/I /'
} | awk -v table="$table" -v whole_tree="$whole_tree" -v edges="$edges" '
  # The part a path below src/ belongs to: the longest part it is, or lies in.
  function part_of(path,    p, best) {
    best = ""
    for (p in line_of)
      if ((path == p || index(path, p "/") == 1) && length(p) > length(best)) best = p
    return best
  }
  # A file of the tree as the table names it: below src/, or from there to ../apps/.
  function below_src(file) {
    if (index(file, "src/") == 1) return substr(file, 5)
    return "../" file
  }
  function fail(message) { print message; status = 1 }
  BEGIN {
    while ((getline row < table) > 0) {
      ++number
      sub(/#.*/, "", row)
      if (row ~ /^[[:space:]]*$/) continue
      colon = index(row, ":")
      if (colon == 0) { fail(table ":" number ": no \"part:\" at the start of the line"); continue }
      part = substr(row, 1, colon - 1)
      gsub(/[[:space:]]/, "", part)
      line_of[part] = number
      count = split(substr(row, colon + 1), below, /[[:space:]]+/)
      for (i = 1; i <= count; ++i)
        if (below[i] != "") { allowed[part, below[i]] = number; print part, below[i] > edges }
    }
    for (key in allowed) {
      split(key, pair, SUBSEP)
      if (!(pair[2] in line_of))
        fail(table ":" allowed[key] ": " pair[2] " has no line of its own; add one or take it off")
    }
  }
  $1 == "F" {
    file = substr($0, 3)
    if (part_of(below_src(file)) == "") fail(file ": in no part of " table "; add its folder there")
    next
  }
  $1 == "I" {
    rest = substr($0, 3)
    colon = index(rest, ":"); file = substr(rest, 1, colon - 1); rest = substr(rest, colon + 1)
    colon = index(rest, ":"); line = substr(rest, 1, colon - 1); rest = substr(rest, colon + 1)
    target = rest; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
    ++includes
    from = part_of(below_src(file))
    to = part_of(target)
    if (from == "") next  # told above
    if (to == "") { fail(file ":" line ": " target " is in no part of " table); next }
    if (from == to) next
    used[from, to] = 1
    if (!((from, to) in allowed))
      fail(file ":" line ": " from " includes " target " (" to "), which its line in " table \
           " leaves out; move what both need down, or add the edge if it points down")
  }
  END {
    if (whole_tree) {
      for (key in allowed)
        if (!(key in used)) {
          split(key, pair, SUBSEP)
          print table ":" allowed[key] ": " pair[1] " may include " pair[2] \
                ", but no include of it does; take " pair[2] " off its line" | "sort -t: -k2,2n"
          status = 1
        }
      close("sort -t: -k2,2n")
    }
    if (!status) print "layers: " includes " includes, none outside " table
    exit status
  }'
status=$?

# The edges must run one way: a loop would let two parts include each other.
if ! loop=$(tsort <"$edges" 2>&1 >/dev/null); then
  parts=$(grep -v 'input contains a loop' <<<"$loop" | sed 's/^tsort: //' | paste -sd ' ')
  echo "$table: the edges make a loop ($parts), so some of them point up; take one off"
  status=1
fi
exit $status
