#!/usr/bin/env bash
# The desktop program's end-to-end tests: the real window on a private X server.
#   bash tests/desktop/run.sh KORVEL_BINARY [ARTIFACT_DIR [TEST_FILE]]   (default desktop_test.mjs)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export KORVEL_BINARY="$(realpath "$1")"
export KORVEL_ARTIFACTS="${2:-$(dirname "$KORVEL_BINARY")/artifacts/desktop}"
exec bash "$here/with-display.sh" node --test --test-concurrency=1 "$here/${3:-desktop_test.mjs}"
