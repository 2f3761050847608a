#!/usr/bin/env bash
# The desktop program's figures next to serve mode's, measured in the same run.
#   bash bench/bench_desktop.sh KORVEL_BINARY BENCH_SERVE [--mib N] [--samples N]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
korvel="$(realpath "$1")"
serve="$(realpath "$2")"
shift 2
mib=64 samples=500
while [ $# -gt 1 ]; do
  case "$1" in --mib) mib="$2" ;; --samples) samples="$2" ;; esac
  shift 2
done
echo "== desktop (WebKitGTK window under Xvfb, in-process bridge)"
bash "$here/../tests/desktop/with-display.sh" node "$here/bench_desktop.mjs" "$korvel" --mib "$mib" --samples "$samples"
echo "== serve mode (WebSocket client, same machine, same run)"
"$serve" --mib "$mib" --samples "$samples"
