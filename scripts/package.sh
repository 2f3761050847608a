#!/usr/bin/env bash
# Builds the Debian package, build/korvel_<version>_amd64.deb (its debug symbols in
# build/korvel-dbgsym_<version>_amd64.ddeb), and checks it: lintian (fails on errors, shows warnings), the
# menu entry with desktop-file-validate, the AppStream metadata with appstreamcli.
#   bash scripts/package.sh
# The release tree is a build folder of its own, build-package/ beside build/: optimised with debug info (split
# off into the dbgsym package), no tests, installing under /usr. Its compiler commands match the test build's,
# so ccache serves one from the other.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

out="$KORVEL_BUILD"
install_deps
install_ui_deps
build_ui
KORVEL_BUILD="$KORVEL_BUILD-package"
configure -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DKORVEL_BUILD_TESTS=OFF -DKORVEL_BUILD_BENCH=OFF
build

step "Package"
version="$("$KORVEL_BUILD/korvel" --version | sed -n 's/^Korvel //p')"
deb="$out/korvel_${version}_amd64.deb"
rm -f "$deb" "$out/korvel-dbgsym_${version}_amd64.ddeb"
(cd "$KORVEL_BUILD" && cpack -G DEB -D CPACK_OUTPUT_FILE_PREFIX="$out")
[ -f "$deb" ] || { echo "cpack made no $deb" >&2; exit 1; }

step "Checking $deb"
contents="$(mktemp -d)"
trap 'rm -rf "$contents"' EXIT
dpkg-deb -x "$deb" "$contents"
desktop-file-validate "$contents/usr/share/applications/ai.korvel.app.desktop"
appstreamcli validate --no-net --pedantic "$contents/usr/share/metainfo/ai.korvel.app.metainfo.xml"
# Only errors fail; docs/packaging.md says why each warning that is shown stays.
lintian --fail-on error --display-info --tag-display-limit 0 "$deb"
echo "Built $deb ($(du -k "$deb" | cut -f1) KiB)"
dpkg-deb -f "$deb" Depends Recommends
