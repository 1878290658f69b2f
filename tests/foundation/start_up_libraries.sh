#!/usr/bin/env bash
# The program binds at start only the libraries its first view needs: every one it names is mapped and
# relocated before main. The key store's library (libsecret, with GIO and GObject), the embedded interpreter
# and the OCR engine are loaded when first used. Usage: start_up_libraries.sh <program>; names each library the
# program binds that it should load later, and fails when there is one.
set -uo pipefail
program=$1
needed=$(readelf -d "$program" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
if [ -z "$needed" ]; then
  echo "cannot read the libraries $program names"
  exit 2
fi
late=$(printf '%s\n' "$needed" | grep -E '^lib(secret-1|gio-2\.0|gobject-2\.0|python3|tesseract|lept)')
if [ -n "$late" ]; then
  printf 'bound at start but needed only later:\n%s\n' "$late"
  exit 1
fi
echo "binds at start: $(printf '%s ' $needed)"
