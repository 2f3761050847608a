#!/usr/bin/env bash
# Runs a command on a private Xvfb display with its own session bus; the display ends with it.
#   bash tests/desktop/with-display.sh COMMAND [ARGS...]
set -euo pipefail
for tool in Xvfb dbus-run-session WebKitWebDriver node; do
  command -v "$tool" >/dev/null || { echo "the desktop tests need $tool (bash .ci/deps.sh)" >&2; exit 1; }
done

# Our own Xvfb, ended by the trap whatever happens (an xvfb-run whose child crashed can leave one behind).
# The lock file is taken with noclobber so two runs at once never share a display.
display=""
for n in $(seq 90 160); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && (set -o noclobber; echo $$ >"/tmp/.X$n-lock.korvel") 2>/dev/null; then
    display="$n"
    break
  fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; rm -f "/tmp/.X$display-lock.korvel"' EXIT
for _ in $(seq 200); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
[ -e "/tmp/.X11-unix/X$display" ] || { echo "Xvfb did not start on :$display" >&2; exit 1; }

export DISPLAY=":$display" GDK_BACKEND=x11 NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY
dbus-run-session -- "$@"
