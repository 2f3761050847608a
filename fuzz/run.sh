#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer (with AddressSanitizer and UndefinedBehaviorSanitizer) and runs each one on its corpus.
#   bash fuzz/run.sh [SECONDS] [TARGET...]      SECONDS per target (default 20); targets: wire args base64 paths screen
# FUZZ_BUILD_DIR (default build/fuzz) keeps the programs, the corpora they grow and their logs; the seeds in
# fuzz/corpus/ are only read. Prints the inputs each target ran and their sum; exits non-zero on a crash,
# whose input libFuzzer leaves in FUZZ_BUILD_DIR/TARGET/ (crash-*).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
seconds="${1:-20}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(wire args base64 paths screen)
CXX="${FUZZ_CXX:-clang++}"
command -v "$CXX" >/dev/null || { echo "fuzzing needs clang (bash .ci/deps.sh)" >&2; exit 1; }

# The core's files the targets draw on, made into one archive: each target's link takes from it only what
# it uses, so a file that starts to call another of these needs no change here.
core_sources=(bridge/wire.cpp bridge/events.cpp bridge/args.cpp base/base64.cpp base/io.cpp base/os_error.cpp
              base/utf8.cpp base/user_dirs.cpp base/path_text.cpp
              lib/paths.cpp lib/text.cpp lib/files.cpp
              screen/cells.cpp screen/tracker.cpp screen/library_input.cpp screen/screen.cpp screen/resize.cpp screen/snapshot.cpp)
libs=(-lfmt -licuuc -lvterm)

flags=(-std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
       -I "$root/fuzz/compat" -I "$root/src" -Wno-unused-command-line-argument)
mkdir -p "$out/obj"

# Compiles `src` (relative to the repository) into an object unless the object is newer than every source.
compile() {
  local src="$1" obj="$out/obj/$(echo "$1" | tr '/' '_').o"
  if [ ! -f "$obj" ] || [ -n "$(find "$root/src" "$root/fuzz" \( -name '*.hpp' -o -name expected -o -path "$root/$src" \) -newer "$obj" -print -quit)" ]; then
    flags_for=("${flags[@]}")
    # Only the target's own file links libFuzzer's main; the core's files get the instrumentation alone.
    case "$src" in fuzz/*) ;; *) flags_for=("${flags_for[@]/-fsanitize=fuzzer,address,undefined/-fsanitize=fuzzer-no-link,address,undefined}") ;; esac
    "$CXX" "${flags_for[@]}" -c "$root/$src" -o "$obj"
  fi
  echo "$obj"
}

core_objs=()
for s in "${core_sources[@]}"; do core_objs+=("$(compile "src/$s")"); done
rm -f "$out/core.a"
ar rcs "$out/core.a" "${core_objs[@]}"

total=0
status=0
for t in "${targets[@]}"; do
  if ! "$CXX" "${flags[@]}" "$(compile "fuzz/fuzz_$t.cpp")" "$out/core.a" "${libs[@]}" -o "$out/fuzz_$t"; then
    printf '%-8s FAILED to build\n' "$t"
    status=1
    continue
  fi
  # A target's scratch files (the paths target's root) stay in its own folder, gone before the next run.
  rm -rf "$out/$t/tmp"
  mkdir -p "$out/$t/corpus" "$out/$t/tmp"
  log="$out/$t/log.txt"
  if (cd "$out/$t" && TMPDIR="$out/$t/tmp" "$out/fuzz_$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
        corpus "$root/fuzz/corpus/$t" >"$log" 2>&1); then
    result=ok
  else
    result=FAILED
    status=1
    tail -n 40 "$log" >&2
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n1)
  runs=${runs:-0}
  total=$((total + runs))
  printf '%-8s %s  %12d inputs in %ss\n' "$t" "$result" "$runs" "$seconds"
done
printf '%-8s     %12d inputs\n' total "$total"
exit $status
