#!/usr/bin/env bash
# Times the test command as CI runs it, to see where its time goes (not run by CI).
#   scripts/ci-time.sh [commit]    (default HEAD)
# Clones the commit into a fresh folder, then runs .ci/run there with the compiler
# cache disabled, pinned to the processors in ZEMT_CI_CPUS (default 0,1: two cores).
# Prints each step's wall and CPU time, the machine's load, and how much of the
# pinned processors' time went to other programs (a shared machine inflates the
# wall times by about that much; the CPU times much less).
# The clone is removed afterwards unless ZEMT_CI_KEEP=1.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
commit="$(git -C "$repo" rev-parse --verify "${1:-HEAD}^{commit}")"
cpus="${ZEMT_CI_CPUS:-0,1}"
work="$(mktemp -d "${TMPDIR:-/tmp}/zemt-ci-time.XXXXXX")"
sampler=""
cleanup() {
  if [ -n "$sampler" ]; then kill "$sampler" 2>/dev/null || true; fi
  if [ "${ZEMT_CI_KEEP:-0}" = 1 ]; then echo "clone kept in $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

expand_cpus() {
  # "0,1,4-5" -> "0,1,4,5"
  echo "$1" | tr ',' '\n' | awk -F- '{ if (NF == 2) for (i = $1; i <= $2; i++) print i; else print $1 }' | paste -sd,
}

git clone -q --no-checkout "$repo" "$work/zemt"
git -C "$work/zemt" checkout -q --detach "$commit"
echo "commit $(git -C "$work/zemt" log -1 --format='%h %s')"
echo "processors $cpus; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

# One-minute load every 15 s, for the mean over the run.
( while :; do cut -d' ' -f1 /proc/loadavg; sleep 15; done ) > "$work/load" &
sampler=$!

list="$(expand_cpus "$cpus")"
ticks="$(getconf CLK_TCK)"
# Busy clock ticks of the pinned processors, from /proc/stat.
read_busy() {
  awk -v list=",$list," '/^cpu[0-9]/ { if (index(list, "," substr($1, 4) ",")) b += $2 + $3 + $4 + $7 + $8 + $9 } END { print b + 0 }' /proc/stat
}
read -r -a s0 < /proc/$$/stat
b0="$(read_busy)"
t0=$EPOCHREALTIME
rc=0
( cd "$work/zemt" && CCACHE_DISABLE=1 exec taskset -c "$cpus" bash .ci/run ) || rc=$?
t1=$EPOCHREALTIME
b1="$(read_busy)"
read -r -a s1 < /proc/$$/stat
kill "$sampler" 2>/dev/null || true
wait "$sampler" 2>/dev/null || true
sampler=""
# Own CPU time: the run's reaped children (the sampler and awk are a few ticks).
awk -v t0="$t0" -v t1="$t1" -v b0="$b0" -v b1="$b1" -v u0="${s0[15]}" -v u1="${s1[15]}" \
    -v y0="${s0[16]}" -v y1="${s1[16]}" -v hz="$ticks" -v n="$(echo "$list" | tr ',' '\n' | wc -l)" '
  BEGIN {
    wall = t1 - t0; busy = (b1 - b0) / hz; own = (u1 - u0 + y1 - y0) / hz
    printf "wall %.0f s; CPU time of the run %.0f s; the %d pinned processors busy %.0f s of %.0f s, %.0f s of it (%.0f%%) other programs\n",
      wall, own, n, busy, n * wall, busy - own, 100 * (busy - own) / (n * wall)
  }'
awk '{ s += $1; if ($1 > m) m = $1 } END { if (NR) printf "load: mean %.1f, max %.1f over %d samples\n", s / NR, m, NR }' "$work/load"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); exit $rc"
exit "$rc"
