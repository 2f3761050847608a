# Steps shared by run.sh and test.sh. Sourced, not run.
# KORVEL_BUILD_DIR chooses the CMake build folder (default: build).

KORVEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KORVEL_BUILD="${KORVEL_BUILD_DIR:-$KORVEL_ROOT/build}"
case "$KORVEL_BUILD" in /*) ;; *) KORVEL_BUILD="$KORVEL_ROOT/$KORVEL_BUILD" ;; esac

step() { printf '\n==> %s\n' "$*"; }

install_deps() {
  step "System packages"
  bash "$KORVEL_ROOT/.ci/deps.sh"
}

# npm ci wipes node_modules and downloads everything again, so it runs only when the lock file changed.
install_ui_deps() {
  local ui="$KORVEL_ROOT/ui" stamp="$KORVEL_ROOT/ui/node_modules/.korvel-lock.sha256"
  local want
  want="$(sha256sum "$ui/package-lock.json" | cut -d' ' -f1)"
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
    step "UI packages are current"
    return
  fi
  step "UI packages (npm ci)"
  (cd "$ui" && npm ci --no-audit --no-fund)
  echo "$want" >"$stamp"
}

# Skipped when nothing in ui/ is newer than the last build.
build_ui() {
  local ui="$KORVEL_ROOT/ui"
  if [ -f "$ui/dist/index.html" ] && [ -z "$(find "$ui" \( -path "$ui/node_modules" -o -path "$ui/dist" \) -prune \
      -o -type f -newer "$ui/dist/index.html" -print -quit)" ]; then
    step "UI is built"
    return
  fi
  step "UI build"
  (cd "$ui" && npm run build)
}

# configure [cmake -D options...]
configure() {
  step "Configure $KORVEL_BUILD"
  local generator=()
  # The generator of an existing build folder cannot change; keep whatever it was made with.
  [ -f "$KORVEL_BUILD/CMakeCache.txt" ] || generator=(-G Ninja)
  # ccache, with paths taken relative to the checkout, lets a fresh clone reuse what an earlier build compiled.
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    export CCACHE_BASEDIR="$KORVEL_ROOT" CCACHE_NOHASHDIR=1
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$KORVEL_ROOT" -B "$KORVEL_BUILD" "${generator[@]}" "${launcher[@]}" "$@"
}

# build [targets...] (none: everything)
build() {
  step "Build${1:+ $*}"
  local targets=()
  [ $# -eq 0 ] || targets=(--target "$@")
  cmake --build "$KORVEL_BUILD" -j "$(nproc)" "${targets[@]}"
}
