#!/usr/bin/env bash
# Installs what Korvel needs on Debian 12, builds it and starts it: the desktop window when there is a
# display, serve mode (the UI in a browser) when there is none. Arguments go to the program, e.g.
#   bash scripts/run.sh serve --port 8080 --no-open
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_deps
install_ui_deps
build_ui
configure
build korvel

args=("$@")
if [ ${#args[@]} -eq 0 ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display (DISPLAY / WAYLAND_DISPLAY unset): starting serve mode instead of the window."
  args=(serve)
fi
step "Starting $KORVEL_BUILD/korvel ${args[*]}"
exec "$KORVEL_BUILD/korvel" "${args[@]}"
