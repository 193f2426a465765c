#!/usr/bin/env bash
# Prints 1 when LeakSanitizer can work here, else 0 with a note on stderr. It stops the
# program's threads with ptrace at the exit, which fails under a tracer (a debugger, strace)
# and where a container forbids ptrace; a tiny sanitized program shows which.
#   scripts/leak-check-works.sh FOLDER_FOR_THE_PROBE
set -u
probe=$1/leak-check-probe
if echo 'int main() { return 0; }' | g++ -fsanitize=address -x c++ - -o "$probe" 2>/dev/null &&
    ASAN_OPTIONS=detect_leaks=1 "$probe" 2>/dev/null; then
  echo 1
else
  echo "LeakSanitizer cannot work here (no ptrace): leaks are not looked for" >&2
  echo 0
fi
