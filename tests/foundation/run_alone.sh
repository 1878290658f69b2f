#!/usr/bin/env bash
# Runs each test executable given as a developer would start it by hand: from an unrelated folder, with none of
# the variables ctest sets (no HOME, XDG folders, platform or tree locations). Each must pass on its own.
set -uo pipefail
status=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for exe in "$@"; do
  if (cd "$work" && env -i PATH=/usr/bin:/bin ${ASAN_OPTIONS:+ASAN_OPTIONS="$ASAN_OPTIONS"} ${UBSAN_OPTIONS:+UBSAN_OPTIONS="$UBSAN_OPTIONS"} "$exe" >"$work/out.txt" 2>&1); then
    echo "PASS alone: $(basename "$exe")"
  else
    echo "FAIL alone: $(basename "$exe")"
    tail -n 20 "$work/out.txt"
    status=1
  fi
done
exit $status
