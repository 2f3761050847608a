#!/usr/bin/env bash
# Debian 12 packages Korvel needs to build and test. Safe to run again.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
PKGS=(
  build-essential cmake ninja-build pkg-config git ccache
  libboost-dev nlohmann-json3-dev libfmt-dev libspdlog-dev libssl-dev uuid-dev
  libgtest-dev libgmock-dev
  libgit2-dev
  libvterm-dev
  libicu-dev
  portaudio19-dev libcurl4-openssl-dev libzip-dev
  # End-to-end tests: the UI in headless Chromium; a monospace font so terminals measure and draw text; vi as
  # the full-screen program a restored pane must recover from.
  chromium fonts-dejavu-core vim
  # The desktop program (GTK 3 + WebKitGTK) and its tests: the real window on Xvfb, driven by WebKitWebDriver
  # over a private session bus. libgl1-mesa-dri gives WebKit GL under Xvfb (it is only recommended).
  libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth dbus dbus-user-session libglib2.0-bin xdg-utils
  libgl1-mesa-dri imagemagick x11-utils
  # Dictation's end-to-end test: a private PulseAudio server whose null sink's monitor is the microphone
  # PortAudio reads (through ALSA's pulse plugin), and spoken words to play into it.
  pulseaudio pulseaudio-utils libasound2-plugins espeak-ng
  # Fuzzing the core's parsers: clang's libFuzzer and AddressSanitizer runtimes.
  clang libclang-rt-14-dev
  # The Debian package (scripts/package.sh): dpkg-shlibdeps for its dependencies, file and objcopy for CPack,
  # its validators; curl for the install check's requests to the installed program.
  dpkg-dev file binutils lintian desktop-file-utils appstream curl
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# The machine image may carry its own Node.js; only fall back to Debian's.
command -v npm >/dev/null 2>&1 || missing+=(nodejs npm)
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The UI's build tools (Vite 8, Vitest 4) need Node.js 20.19 or later; Debian 12's own is 18.
if ! node -e 'const [a, b] = process.versions.node.split(".").map(Number); process.exit(a > 20 || (a === 20 && b >= 19) ? 0 : 1)'; then
  echo "Node.js $(node --version) is too old for the UI build: install Node.js 20.19 or later (with npm)." >&2
  exit 1
fi
