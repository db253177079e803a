#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root) and builds zemt.
#   scripts/setup.sh run    install what is missing, build, run the main job
#   scripts/setup.sh test   install what is missing, build, run every test; then the
#                           sanitizer build (build-asan) runs them again, and each fuzz target briefly
#   scripts/setup.sh build  install what is missing and build
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-build}"
build_dir="${ZEMT_BUILD_DIR:-build}"

missing=()
while read -r pkg; do
  case "$pkg" in ''|'#'*) continue ;; esac
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done < scripts/packages.txt
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

jobs="$(nproc)"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir" -j "$jobs"

case "$mode" in
  build) ;;
  run)
    # The main job: until the bake exists, the level-format benchmarks on generated data.
    for b in "$build_dir"/bench/zemt_bench_*; do
      [ -x "$b" ] || continue
      "$b" --benchmark_min_time=0.2
    done
    ;;
  test)
    ctest --test-dir "$build_dir" --output-on-failure -j "$jobs" --timeout 600
    # The same suite built by clang with AddressSanitizer and UndefinedBehaviorSanitizer,
    # then each fuzz target for a short run from its seeds (CTest label fuzz), in one tree.
    asan_dir="${ZEMT_ASAN_BUILD_DIR:-build-asan}"
    cmake --preset asan -B "$asan_dir"
    cmake --build "$asan_dir" -j "$jobs"
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      ctest --test-dir "$asan_dir" --output-on-failure -j "$jobs" --timeout 900 -LE fuzz
    ctest --test-dir "$asan_dir" --output-on-failure -j "$jobs" --timeout 900 -L fuzz
    ;;
  *) echo "usage: $0 run|test|build" >&2; exit 2 ;;
esac
