#!/usr/bin/env bash
# The layers include only downwards. support/ is the bottom: logging, loadable modules, the UI-state store, the
# Python runtime, page geometry and the reading order, which every other layer uses. Above it the handlers, the
# tagging brain, the document store, the bridge and the tools never include the program's top (app/) or its
# windows (ui/), and the brain, the document store and the bridge never include the handlers either.
# Usage: layering_check.sh <source tree>; names each climbing include and fails when there is one.
set -uo pipefail
cd "$1" || exit 2
status=0
# check <message> <included folders, a regex> <folders whose sources are read...>
check() {
  local message=$1 above=$2
  shift 2
  local hits
  hits=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' \
    "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($above)/" "$@" 2>/dev/null)
  if [ -n "$hits" ]; then
    printf '%s:\n%s\n' "$message" "$hits"
    status=1
  fi
}
check "support/ includes a layer above it" 'app|ui|handlers|brain|core|bridge|bus|tools|account|python_support' support
check "includes the program's top or its windows" 'app|ui' handlers brain core bridge tools
check "includes the handlers" 'handlers' brain core bridge
[ "$status" -eq 0 ] && echo "every include reads downwards"
exit "$status"
