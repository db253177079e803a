#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine (as root) and builds zemt.
#   scripts/setup.sh run    install what is missing, build the program, bake one of OpenArena's maps
#   scripts/setup.sh test   install what is missing, build the test tree (build-test: no debug
#                           information, no benchmarks) and run every test; meanwhile the
#                           sanitizer tree (build-asan) builds, then runs the tests of the
#                           readers of untrusted bytes again, and each fuzz target briefly
#   scripts/setup.sh build  install what is missing and build the program (no tests, no benchmarks)
#   scripts/setup.sh bench  install what is missing, build everything, run the benchmarks
# At its end (also when a step fails) it prints each step's wall time and the
# user and system CPU time of everything the step ran.
set -euo pipefail
cd "$(dirname "$0")/.."
mode="${1:-build}"
build_dir="${ZEMT_BUILD_DIR:-build}"
asan_dir="${ZEMT_ASAN_BUILD_DIR:-build-asan}"
test_dir="${ZEMT_TEST_BUILD_DIR:-build-test}"
jobs="$(nproc)"

# Step timing. A step's command runs in a subshell that, once it has waited
# for it, writes the user and system CPU time of everything the command ran
# (fields 16 and 17 of its own /proc/<pid>/stat, in clock ticks) to a file, so
# that a step running in the background (bg_step) is measured apart from the
# steps beside it.
ticks="$(getconf CLK_TCK)"
times_dir="$(mktemp -d)"
t_start=$EPOCHREALTIME
step_names=() step_wall=() step_user=() step_sys=() step_rc=()
bg_name="" bg_pid="" bg_t0=""
# timed <file> <command...>: runs the command, then writes "<user ticks> <sys ticks> <exit> <end time>".
timed() {
  local out=$1
  shift
  (
    rc=0
    "$@" || rc=$?
    read -r -a f < /proc/$BASHPID/stat
    echo "${f[15]} ${f[16]} $rc $EPOCHREALTIME" > "$out"
    exit "$rc"
  )
}
# record <name> <start time> <file>: adds a finished step to the table; a failure ends the script.
record() {
  local name=$1 t0=$2 u s rc=1 t1
  read -r u s rc t1 < "$3" || true
  step_names+=("$name")
  step_wall+=("$(awk -v a="$t0" -v b="${t1:-$EPOCHREALTIME}" 'BEGIN { printf "%.1f", b - a }')")
  step_user+=("$(awk -v v="${u:-0}" -v t="$ticks" 'BEGIN { printf "%.1f", v / t }')")
  step_sys+=("$(awk -v v="${s:-0}" -v t="$ticks" 'BEGIN { printf "%.1f", v / t }')")
  step_rc+=("${rc:-1}")
  if [ "${rc:-1}" -ne 0 ]; then exit "${rc:-1}"; fi
}
# step <name> <command...>: runs the command as one timed step.
step() {
  local name=$1 t0=$EPOCHREALTIME
  shift
  timed "$times_dir/step" "$@" || true
  record "$name" "$t0" "$times_dir/step"
}
# bg_step <name> <command...>: starts the command as a step in the background,
# in a process group of its own; bg_wait [<command...>] waits for it, runs the
# command (to show its output, say) and records it.
bg_step() {
  bg_name=$1 bg_t0=$EPOCHREALTIME
  shift
  set -m
  timed "$times_dir/bg" "$@" &
  bg_pid=$!
  set +m
}
bg_wait() {
  [ -n "$bg_pid" ] || return 0
  wait "$bg_pid" || true
  bg_pid=""
  if [ "$#" -gt 0 ]; then "$@" || true; fi
  record "$bg_name" "$bg_t0" "$times_dir/bg"
}
# The tests' temporary folder (test mode): every test runs with TMPDIR set to
# this fresh folder, removed when the script ends. Each test removes what it
# makes; this is the net for one that cannot, as when ctest kills it at its
# time-out.
test_tmp="" x11_unix_was_there=yes
# end_test_processes: ends every process still running with the tests'
# TMPDIR (a child a killed test left), SIGTERM first.
end_test_processes() {
  [ -n "$test_tmp" ] || return 0
  local p sig pids
  for sig in TERM KILL; do
    pids=()
    for p in /proc/[0-9]*; do
      [ "${p#/proc/}" != "$$" ] || continue
      if grep -qzxF "TMPDIR=$test_tmp" "$p/environ" 2>/dev/null; then pids+=("${p#/proc/}"); fi
    done
    [ "${#pids[@]}" -gt 0 ] || return 0
    echo "ending what the tests left running (SIG$sig): ${pids[*]}"
    kill "-$sig" "${pids[@]}" 2>/dev/null || true
    sleep 2
  done
}
# x_locks: the X servers' lock files in the temporary folder, one a line.
x_locks() { ls -d /tmp/.X[0-9]*-lock 2>/dev/null || true; }
# remove_gone_x_servers <locks before>: removes the lock and socket of each X
# server started since (a lock not in the list) whose process is gone. The
# window tests' servers remove their own when they end, even when their test
# is killed, but ctest's time-out kills them outright. The next server on
# that number would clear them; this leaves nothing of the run behind.
remove_gone_x_servers() {
  local lock n pid
  while read -r lock; do
    [ -n "$lock" ] || continue
    if printf '%s\n' "$1" | grep -qxF "$lock"; then continue; fi
    read -r pid < "$lock" 2>/dev/null || continue
    case "$pid" in ''|*[!0-9]*) continue ;; esac
    # Gone, or a zombie no one has reaped yet (the killed test was its parent).
    if [ -e "/proc/$pid" ] && [ "$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$pid/stat" 2>/dev/null)" != Z ]; then continue; fi
    n=${lock#/tmp/.X}
    n=${n%-lock}
    echo "removing the lock and socket of X display :$n (its server, ${pid}, is gone)"
    rm -f "$lock" "/tmp/.X11-unix/X$n"
  done < <(x_locks)
}
# run_tests <build tree> <command...>: runs the command (ctest on that tree)
# with the tests' TMPDIR and every part of the install required
# (ZEMT_TEST_WHOLE_INSTALL=1: a test that would skip for one fails), then
# ends what the tests left running, names what they left in the folder and
# lists every test that did not run (scripts/test-report.sh: a test that did
# not run for a reason other than one of this machine's fails the step).
run_tests() {
  local tree=$1 rc=0 locks
  shift
  locks=$(x_locks)
  env TMPDIR="$test_tmp" ZEMT_TEST_WHOLE_INSTALL=1 "$@" 2>&1 | tee "$times_dir/ctest-output"
  rc=${PIPESTATUS[0]}
  end_test_processes
  remove_gone_x_servers "$locks"
  if [ -n "$(ls -A "$test_tmp" 2>/dev/null)" ]; then
    echo "the tests left in their temporary folder (removed when this script ends):"
    ls -A "$test_tmp" | sed 's/^/  /'
  fi
  bash scripts/test-report.sh "$tree" "$times_dir/ctest-output" || [ "$rc" -ne 0 ] || rc=1
  return "$rc"
}
print_times() {
  local rc=$? i
  if [ -n "$bg_pid" ]; then kill -- "-$bg_pid" 2>/dev/null || true; wait "$bg_pid" 2>/dev/null || true; fi
  rm -rf "$times_dir"
  if [ -n "$test_tmp" ]; then
    end_test_processes
    rm -rf "$test_tmp"
    # The window tests' X servers make the folder of X sockets when there is
    # none; it goes again when this run made it and it is empty.
    if [ "$x11_unix_was_there" = no ]; then rmdir /tmp/.X11-unix 2>/dev/null || true; fi
  fi
  [ "${#step_names[@]}" -gt 0 ] || return 0
  {
    echo
    printf '%-22s %9s %9s %9s  %s\n' "step ($jobs jobs)" "wall s" "user s" "sys s" ""
    for i in "${!step_names[@]}"; do
      printf '%-22s %9s %9s %9s  %s\n' "${step_names[$i]}" "${step_wall[$i]}" "${step_user[$i]}" "${step_sys[$i]}" \
        "$([ "${step_rc[$i]}" -eq 0 ] || echo "failed (exit ${step_rc[$i]})")"
    done
    # Steps may overlap: the total wall time is the script's own.
    printf '%-22s %9s %9s %9s\n' total \
      "$(awk -v a="$t_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')" \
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

# build_quietly <tree> <command...>: runs a build with its output in <tree>/build-output.log.
build_quietly() {
  local log="$1/build-output.log" rc=0
  shift
  "$@" > "$log" 2>&1 || rc=$?
  return "$rc"
}
# show_build <tree>: prints what build_quietly kept.
show_build() {
  echo "---- output of the build of $1"
  cat "$1/build-output.log"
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
  # The tests the sanitizer tree runs whole are left to it (ZEMT_OMIT_SANITIZED_TESTS).
  # g++ collects its heap's garbage only past 1 GiB (ZEMT_GCC_LARGE_HEAP): the
  # same objects for less CPU time.
  step "configure g++" cmake -S . -B "$test_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEMT_DEBUG_INFO=OFF -DZEMT_TEST_OPT=-Og -DZEMT_BENCH=OFF -DZEMT_OMIT_SANITIZED_TESTS=ON \
    -DZEMT_GCC_LARGE_HEAP=ON
  step "build g++" cmake --build "$test_dir" -j "$jobs"
else
  step "configure g++" cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZEMT_DEBUG_INFO=ON -DZEMT_TEST_OPT= -DZEMT_BENCH=ON
  if [ "$mode" = bench ]; then
    step "build g++" cmake --build "$build_dir" -j "$jobs"
  else
    # The program and the programs it starts, no test or benchmark.
    step "build g++" cmake --build "$build_dir" -j "$jobs" --target zemt-programs
  fi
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
    echo "to see it, start $build_dir/bin/zemt (a display is needed) and open it with File ▸ Open…;" \
      "to bake another map: $build_dir/bin/zemt bake --pk3 /usr/share/games/openarena/baseoa --map NAME" \
      "--out $build_dir/levels/NAME.zemt ($build_dir/bin/zemt list --pk3 /usr/share/games/openarena/baseoa names the maps)"
    ;;
  bench)
    step "benchmarks" run_benchmarks
    ;;
  test)
    # The sanitizer tree (clang, AddressSanitizer and UndefinedBehaviorSanitizer)
    # holds the tests of the code that reads untrusted bytes and the fuzz
    # targets (docs/ci.md). It builds while the g++ tests run, at the lowest
    # priority: the tests keep the processors they use, and the build takes
    # what they leave idle (the longest test, and those waiting for its levels).
    # Every test step runs with TMPDIR set to a fresh folder (run_tests).
    test_tmp="$(mktemp -d "${TMPDIR:-/tmp}/zemt-test-run-XXXXXX")"
    x11_unix_was_there=no
    [ ! -e /tmp/.X11-unix ] || x11_unix_was_there=yes
    step "configure clang asan" cmake --preset asan -B "$asan_dir"
    # Its output goes to a file, shown once the g++ tests have ended.
    bg_step "build clang asan" build_quietly "$asan_dir" nice -n 19 cmake --build "$asan_dir" -j "$jobs"
    step "test g++" run_tests "$test_dir" ctest --test-dir "$test_dir" --output-on-failure -j "$jobs" --timeout 600
    bg_wait show_build "$asan_dir"
    # Then those tests under the sanitizers, and each fuzz target for a short
    # run from its seeds (CTest label fuzz).
    step "test clang asan" run_tests "$asan_dir" env ASAN_OPTIONS="detect_leaks=1:abort_on_error=0" \
      UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
      ctest --test-dir "$asan_dir" --output-on-failure -j "$jobs" --timeout 900 -LE fuzz
    step "fuzz" run_tests "$asan_dir" ctest --test-dir "$asan_dir" --output-on-failure -j "$jobs" --timeout 900 -L fuzz
    ;;
esac
