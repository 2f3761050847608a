#!/usr/bin/env bash
# Installs what Korvel needs on Debian 12, builds the UI and the program with their tests, and runs them all.
# Exits non-zero if anything fails; the last lines are the end-to-end tests' summary.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_deps
install_ui_deps

step "UI tests"
ui_failed=0
(cd "$KORVEL_ROOT/ui" && npm test) || ui_failed=1

build_ui
configure -DKORVEL_BUILD_TESTS=ON
build

step "C++ tests"
if [ "$ui_failed" = 1 ]; then
  echo "UI tests FAILED (see above); running the C++ tests anyway." >&2
fi
ctest_status=0
ctest --test-dir "$KORVEL_BUILD" --output-on-failure -j2 || ctest_status=$?

# The Debian package, built from a release tree of its own (scripts/package.sh), installed on this machine,
# run from /usr/bin (serve mode, the window under Xvfb) and purged again; screenshots in
# $KORVEL_BUILD/artifacts/package.
step "Package"
package_status=0
version="$("$KORVEL_BUILD/korvel" --version | sed -n 's/^Korvel //p')"
bash "$KORVEL_ROOT/scripts/package.sh" &&
  bash "$KORVEL_ROOT/tests/package/install.sh" "$KORVEL_BUILD/korvel_${version}_amd64.deb" \
    "$KORVEL_BUILD/artifacts/package" || package_status=$?

# A short fixed-time run of each fuzz target (wire parser, argument reader, base64, path rules);
# `bash fuzz/run.sh SECONDS` runs them for as long as wanted.
step "Fuzzing (15 s a target)"
fuzz_status=0
FUZZ_BUILD_DIR="$KORVEL_BUILD/fuzz" bash "$KORVEL_ROOT/fuzz/run.sh" 15 || fuzz_status=$?

# Twelve streaming panes, clients that come and go, one that never acknowledges: nothing lost, the core flat.
# `node bench/soak.mjs --minutes N` runs it for as long as wanted.
step "Soak (75 s)"
soak_status=0
node "$KORVEL_ROOT/bench/soak.mjs" --minutes 1.25 --korvel "$KORVEL_BUILD/korvel" || soak_status=$?

# The built program serves the UI to headless Chromium (installed by deps.sh); screenshots land in
# $KORVEL_BUILD/artifacts/ui.
step "End-to-end tests"
e2e_status=0
(cd "$KORVEL_ROOT/ui" && KORVEL_BINARY="$KORVEL_BUILD/korvel" KORVEL_BUILD_DIR="$KORVEL_BUILD" npm run e2e) || e2e_status=$?
[ "$ui_failed" = 0 ] && [ "$ctest_status" = 0 ] && [ "$package_status" = 0 ] && [ "$fuzz_status" = 0 ] && [ "$soak_status" = 0 ] && [ "$e2e_status" = 0 ]
