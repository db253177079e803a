#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root) and builds zemt.
#   scripts/setup.sh run    install what is missing, build, bake one of OpenArena's maps
#   scripts/setup.sh test   install what is missing, build the test tree (build-test: no debug
#                           information, no benchmarks) and run every test; then the sanitizer
#                           build (build-asan) runs them again, and each fuzz target briefly
#   scripts/setup.sh build  install what is missing and build
#   scripts/setup.sh bench  install what is missing, build, run the benchmarks
# At its end (also when a step fails) it prints each step's wall time and the
# user and system CPU time of everything the step ran.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-build}"
build_dir="${ZEMT_BUILD_DIR:-build}"
asan_dir="${ZEMT_ASAN_BUILD_DIR:-build-asan}"
test_dir="${ZEMT_TEST_BUILD_DIR:-build-test}"
jobs="$(nproc)"

# Step timing. CPU times are the shell's reaped children (fields 16 and 17 of
# /proc/<pid>/stat, in clock ticks), read without forking.
ticks="$(getconf CLK_TCK)"
step_names=() step_wall=() step_user=() step_sys=() step_rc=()
children_cpu() {
  local f
  read -r -a f < /proc/$$/stat
  cpu_user=${f[15]} cpu_sys=${f[16]}
}
# step <name> <command...>: runs the command as one timed step; a failure ends the script.
step() {
  local name=$1 rc=0 t0 u0 s0
  shift
  t0=$EPOCHREALTIME
  children_cpu; u0=$cpu_user; s0=$cpu_sys
  "$@" || rc=$?
  children_cpu
  step_names+=("$name")
  step_wall+=("$(awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')")
  step_user+=("$(awk -v a="$u0" -v b="$cpu_user" -v t="$ticks" 'BEGIN { printf "%.1f", (b - a) / t }')")
  step_sys+=("$(awk -v a="$s0" -v b="$cpu_sys" -v t="$ticks" 'BEGIN { printf "%.1f", (b - a) / t }')")
  step_rc+=("$rc")
  if [ "$rc" -ne 0 ]; then exit "$rc"; fi
}
print_times() {
  local rc=$? i
  [ "${#step_names[@]}" -gt 0 ] || return 0
  {
    echo
    printf '%-22s %9s %9s %9s  %s\n' "step ($jobs jobs)" "wall s" "user s" "sys s" ""
    for i in "${!step_names[@]}"; do
      printf '%-22s %9s %9s %9s  %s\n' "${step_names[$i]}" "${step_wall[$i]}" "${step_user[$i]}" "${step_sys[$i]}" \
        "$([ "${step_rc[$i]}" -eq 0 ] || echo "failed (exit ${step_rc[$i]})")"
    done
    printf '%-22s %9s %9s %9s\n' total \
      "$(printf '%s\n' "${step_wall[@]}" | awk '{ s += $1 } END { printf "%.1f", s }')" \
      "$(printf '%s\n' "${step_user[@]}" | awk '{ s += $1 } END { printf "%.1f", s }')" \
      "$(printf '%s\n' "${step_sys[@]}" | awk '{ s += $1 } END { printf "%.1f", s }')"
  }
  return "$rc"
}
trap print_times EXIT

install_missing() {
  local missing=() pkg
  while read -r pkg; do
    case "$pkg" in ''|'#'*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done < scripts/packages.txt
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q || return
    apt-get install -y -q --no-install-recommends "${missing[@]}" || return
  fi
}

run_benchmarks() {
  local b
  for b in "$build_dir"/bench/zemt_bench_*; do
    [ -x "$b" ] || continue
    "$b" --benchmark_min_time=0.2 || return
  done
}

case "$mode" in
  build|run|test|bench) ;;
  *) echo "usage: $0 run|test|build|bench" >&2; exit 2 ;;
esac

step "install" install_missing
if [ "$mode" = test ]; then
  # A tree built only to run the tests, at the least cost per line (docs/ci.md):
  # no debug information, test sources at -Og (the libraries they test keep -O2),
  # no benchmarks (the landing gate and the other modes build those).
  step "configure g++" cmake -S . -B "$test_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEMT_DEBUG_INFO=OFF -DZEMT_TEST_OPT=-Og -DZEMT_BENCH=OFF
  step "build g++" cmake --build "$test_dir" -j "$jobs"
else
  step "configure g++" cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEMT_DEBUG_INFO=ON -DZEMT_TEST_OPT= -DZEMT_BENCH=ON
  step "build g++" cmake --build "$build_dir" -j "$jobs"
fi

case "$mode" in
  build) ;;
  run)
    # The main job: bake OpenArena's map aggressor with the program just built,
    # printing its stages and its report.
    level="$build_dir/levels/aggressor.zemt"
    step "bake aggressor" "$build_dir/bin/zemt" bake --pk3 /usr/share/games/openarena/baseoa \
      --map aggressor --out "$level"
    echo "the level is $level"
    ;;
  bench)
    step "benchmarks" run_benchmarks
    ;;
  test)
    step "test g++" ctest --test-dir "$test_dir" --output-on-failure -j "$jobs" --timeout 600
    # The same suite built by clang with AddressSanitizer and UndefinedBehaviorSanitizer,
    # then each fuzz target for a short run from its seeds (CTest label fuzz), in one tree.
    step "configure clang asan" cmake --preset asan -B "$asan_dir"
    step "build clang asan" cmake --build "$asan_dir" -j "$jobs"
    step "test clang asan" env ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      ctest --test-dir "$asan_dir" --output-on-failure -j "$jobs" --timeout 900 -LE fuzz
    step "fuzz" ctest --test-dir "$asan_dir" --output-on-failure -j "$jobs" --timeout 900 -L fuzz
    ;;
esac
