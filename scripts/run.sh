#!/usr/bin/env bash
# Installs what Korvel needs on Debian 12, builds it and starts it. Arguments go to the program, e.g.
#   bash scripts/run.sh serve --port 8080 --no-open
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_deps
install_ui_deps
build_ui
configure
build korvel

step "Starting $KORVEL_BUILD/korvel $*"
exec "$KORVEL_BUILD/korvel" "$@"
