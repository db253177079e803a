#!/usr/bin/env bash
# Bakes every OpenArena map with two builds of zemt and compares the levels
# and the bake reports (not run by CI):
#   scripts/compare-openarena.sh OLD_ZEMT NEW_ZEMT [WORK_DIR]
# OLD_ZEMT and NEW_ZEMT are the two executables; each map is baked by each of
# them into WORK_DIR/old and WORK_DIR/new (default: a fresh folder under /tmp).
# The comparison is scripts/compare_levels.py's: the same sections, equal but
# for the creation time, and the same report but for its timings.
# ZEMT_OA_PARALLEL maps bake at once (default 3), each with ZEMT_BAKE_THREADS
# threads (default 4), on the processors in ZEMT_OA_CPUS (default 2-14).
# Prints one line per map that differs and a summary; exits 1 if any differs.
set -euo pipefail
old="$(realpath "$1")"
new="$(realpath "$2")"
work="${3:-$(mktemp -d "${TMPDIR:-/tmp}/zemt-oa.XXXXXX")}"
pk3="${ZEMT_OA_PK3:-/usr/share/games/openarena/baseoa}"
parallel="${ZEMT_OA_PARALLEL:-3}"
cpus="${ZEMT_OA_CPUS:-2-14}"
export ZEMT_BAKE_THREADS="${ZEMT_BAKE_THREADS:-4}"
mkdir -p "$work/old" "$work/new"

mapfile -t maps < <("$old" list --pk3 "$pk3" 2>/dev/null)
echo "${#maps[@]} maps in $pk3; levels in $work"

bake_one() {  # exe side map
  local exe="$1" side="$2" map="$3"
  [ -s "$work/$side/$map.zemt" ] && return 0
  taskset -c "$cpus" "$exe" bake --pk3 "$pk3" --map "$map" --out "$work/$side/$map.zemt" \
    >"$work/$side/$map.out" 2>&1 || echo "bake failed: $side $map" >>"$work/$side/$map.out"
}
export -f bake_one
export work pk3 cpus
for side in old new; do
  exe="$old"; [ "$side" = new ] && exe="$new"
  printf '%s\n' "${maps[@]}" | xargs -P "$parallel" -I{} bash -c 'bake_one "$0" "$1" "$2"' "$exe" "$side" {}
done

python3 "$(dirname "$0")/compare_levels.py" "$work" "${maps[@]}"
