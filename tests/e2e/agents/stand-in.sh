#!/usr/bin/env bash
# Stands in for a coding agent's CLI in end-to-end tests: the pane types its command into the user's shell,
# so it runs in that pty in the workspace folder. It prints a banner and a "> " prompt, then answers every
# line it is sent until end of input or Ctrl+C, as an interactive agent would.
name="$1"
shift
upper="$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')"
trap 'printf "\n%s: interrupted\n" "$name"; exit 130' INT
printf 'STAND-IN %s READY\n' "$upper"
printf 'args:%s\n' "$(printf ' %s' "$@")"
printf 'cwd: %s\n' "$PWD"
while true; do
  printf '> '
  IFS= read -r line || { printf '\n%s: end of input\n' "$name"; exit 0; }
  printf '%s got: %s\n' "$name" "$line"
done
