#!/usr/bin/env bash
# Bakes the synthetic installs of the IW games that the levels tests keep
# (Call of Duty 4's mp_zemt_cod4, Modern Warfare 2's mp_zemt_mw2, Black Ops'
# bo1-mp_fixture) with two builds and compares the levels but for the
# creation time (not run by CI; run it around a change to the IW scenes):
#   scripts/compare-iw-levels.sh OLD NEW [WORK_DIR]
# OLD and NEW are each a build tree (its zemt-bake/zemt_bake_levels_tests
# bakes the levels) or a folder that already holds the three levels (the
# levels of a build kept from before the change: WORK_DIR/old of an earlier
# run). The levels land in WORK_DIR/old and WORK_DIR/new (default: a fresh
# folder under /tmp); the comparison is scripts/compare_levels.py's, the same
# sections, equal but for the creation time. Exits 1 if any level differs.
set -euo pipefail
work="${3:-$(mktemp -d "${TMPDIR:-/tmp}/zemt-iw.XXXXXX")}"
maps=(mp_zemt_cod4 mp_zemt_mw2 bo1-mp_fixture)
filter='LevelsCod4.TheSyntheticInstallBakesToALevelThatVerifies'
filter+=':LevelsMw2.TheSyntheticInstallBakesToALevelThatVerifies'
filter+=':LevelsBo1.BothMapsOfTheSyntheticInstallBakeToLevelsThatVerify'
mkdir -p "$work/old" "$work/new"

levels_of() {  # what side
  local what side="$2" m
  what="$(realpath "$1")"
  if [ -x "$what/zemt-bake/zemt_bake_levels_tests" ]; then
    ZEMT_TEST_LEVELS="$work/$side" "$what/zemt-bake/zemt_bake_levels_tests" --gtest_filter="$filter" \
      >"$work/$side.log" 2>&1 || { echo "the levels tests of $what failed (see $work/$side.log)"; exit 1; }
  elif [ "$what" != "$(realpath "$work/$side")" ]; then
    for m in "${maps[@]}"; do cp "$what/$m.zemt" "$work/$side/"; done
  fi
  for m in "${maps[@]}"; do
    [ -s "$work/$side/$m.zemt" ] || { echo "no $m.zemt in $work/$side"; exit 1; }
  done
}
levels_of "$1" old
levels_of "$2" new
echo "levels in $work"
python3 "$(dirname "$0")/compare_levels.py" --levels-only "$work" "${maps[@]}"
