#!/usr/bin/env bash
# Installs the Debian package on this machine as a user would (dpkg -i, then apt-get -f install for what it
# needs), checks the installed program from /usr/bin in a fresh home (serve mode, then the window under a
# private Xvfb), purges the package and checks that nothing of it is left.
#   bash tests/package/install.sh build/korvel_<version>_amd64.deb [ARTIFACT_DIR]
# Needs root or sudo. A korvel package already installed here is left alone: the check says so and fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
deb="$(realpath "$1")"
artifacts="${2:-$(dirname "$deb")/artifacts/package}"
SUDO=""
[ "$(id -u)" = 0 ] || SUDO=sudo
fail() { echo "package check: $*" >&2; exit 1; }
installed() { [ "$(dpkg-query -W -f='${Status}' korvel 2>/dev/null)" = "install ok installed" ]; }

version="$(dpkg-deb -f "$deb" Version)"
installed && fail "korvel $(dpkg-query -W -f='${Version}' korvel) is installed on this machine; this check" \
  "would replace and then remove it (apt-get purge korvel first)"

home="$(mktemp -d)"
serve_pid=""
cleanup() {
  [ -z "$serve_pid" ] || kill "$serve_pid" 2>/dev/null || true
  if installed; then $SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q korvel >/dev/null || true; fi
  rm -rf "$home"
}
trap cleanup EXIT

echo "== install $deb"
shipped="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | grep -v '^/*$')"
# Folders that exist already (/usr, /usr/share/doc ...) stay; everything else the package brings must go.
ours=""
while read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || ours+="$path"$'\n'
done <<<"$shipped"
$SUDO dpkg -i "$deb" || $SUDO env DEBIAN_FRONTEND=noninteractive apt-get -f install -y -q
installed || fail "korvel is not installed after dpkg -i and apt-get -f install"

echo "== the installed program"
[ "$(command -v korvel)" = /usr/bin/korvel ] || fail "korvel on PATH is $(command -v korvel), not /usr/bin/korvel"
[ "$(korvel --version)" = "Korvel $version" ] || fail "korvel --version printed '$(korvel --version)', not 'Korvel $version'"

# A fresh user with the XDG folders' defaults under the home, started from a folder unrelated to Korvel.
export HOME="$home/home" XDG_RUNTIME_DIR="$home/run"
unset XDG_DATA_HOME XDG_CONFIG_HOME XDG_STATE_HOME XDG_CACHE_HOME KORVEL_TOKEN
mkdir -p "$HOME" "$home/elsewhere" && mkdir -m 700 "$XDG_RUNTIME_DIR"
(cd "$home/elsewhere" && exec korvel serve --no-open >"$home/serve.out" 2>"$home/serve.err") &
serve_pid=$!
for _ in $(seq 300); do
  [ -s "$home/serve.out" ] || ! kill -0 "$serve_pid" 2>/dev/null && break
  sleep 0.1
done
line="$(head -n 1 "$home/serve.out")"
echo "$line"
[[ "$line" =~ ^Korvel\ serving\ at\ (http://127\.0\.0\.1:[0-9]+)/\?token=[0-9a-f]{32,}$ ]] ||
  fail "korvel serve --no-open printed '$line' (stderr: $(cat "$home/serve.err"))"
origin="${BASH_REMATCH[1]}"
page="$(curl -fsS --max-time 10 "$origin/")"
script="$(grep -o 'src="/assets/[^"]*\.js"' <<<"$page" | head -n 1 | cut -d'"' -f2)"
[ -n "$script" ] || fail "the served page names no script: it is not the built UI"
[ "$(curl -fsS --max-time 10 -o /dev/null -w '%{http_code}' "$origin$script")" = 200 ] || fail "$script is not served"
kill -TERM "$serve_pid"
status=0
wait "$serve_pid" || status=$?
serve_pid=""
[ "$status" = 0 ] || fail "korvel serve ended with $status on SIGTERM"

echo "== the window, under Xvfb"
(cd "$home/elsewhere" && KORVEL_ARTIFACTS="$artifacts" \
  bash "$here/../desktop/with-display.sh" node --test --test-reporter=spec "$here/window_test.mjs")

# Logs, page storage, caches: all of it under the XDG folders.
stray="$(find "$HOME" -mindepth 1 -maxdepth 1 ! -name .local ! -name .config ! -name .cache; \
         find "$HOME/.local" -mindepth 1 -maxdepth 1 ! -name share ! -name state 2>/dev/null)" || true
[ -z "$stray" ] || fail "the program wrote outside the XDG folders: $stray"

echo "== purge"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get purge -y -q korvel
! installed || fail "korvel is still installed after apt-get purge"
left=""
while read -r path; do
  if [ -n "$path" ] && { [ -e "$path" ] || [ -L "$path" ]; }; then left+=" $path"; fi
done <<<"$ours"
[ -z "$left" ] || fail "apt-get purge left: $left"
ls /var/lib/dpkg/info/korvel.* >/dev/null 2>&1 && fail "dpkg still holds files of korvel"
if [ -f /usr/share/applications/mimeinfo.cache ] && grep -q ai.korvel.app /usr/share/applications/mimeinfo.cache; then
  fail "the system's link handlers still name Korvel"
fi
echo "package check: passed (korvel $version installed, ran, and was removed without a trace)"
