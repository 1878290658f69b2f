#!/usr/bin/env bash
# A wrong pinned checksum must make setup-deps fail loudly and leave no engine library behind.
set -u
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
out=$(PELMAR_ENGINE_SHA256=0000000000000000000000000000000000000000000000000000000000000000 "$script" "$dir/engine" 2>&1)
rc=$?
echo "$out"
if [ $rc -eq 0 ]; then echo "FAIL: setup-deps exited 0 with a tampered checksum"; exit 1; fi
if ! grep -q "checksum mismatch" <<<"$out"; then echo "FAIL: no checksum message"; exit 1; fi
if [ -e "$dir/engine/lib/libpdfium.so" ]; then echo "FAIL: the unverified library was installed"; exit 1; fi
echo "PASS: tampered checksum refused"
