#!/usr/bin/env bash
# test-report.sh <build tree> <ctest's output>: the closing lines of a test
# step. Lists every test that did not run, with its reason, and the tests that
# failed for a missing part of the install, by what is missing. Exits 1 when a
# test did not run for a reason other than one of this machine's: a green run
# has run every test that could run here.
#
# A test says why it did not run in its output (platform/testing_skip.hpp):
# "not run here: <why>" for what this machine or tree cannot do (the one kind
# of skip the test command accepts), "missing from the install: <what>" for a
# part of the install it needs (a failure under the test command).
set -uo pipefail
tree=$1 console=$2
log="$tree/Testing/Temporary/LastTest.log"

# The outcome ctest's log gives each skipped test, and each failed one that
# named a missing part: "skipped<TAB>name<TAB>reason", "missing<TAB>name<TAB>what".
outcomes() {
  [ -f "$log" ] || return 0
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; missing = ""; out = 0; next }
    /^Output:$/ { out = 1; next }
    /^<end of output>$/ { out = 0; next }
    out && reason == "" && /: Skipped$/ { if ((getline line) > 0) reason = line; if (reason == "") reason = "(no reason given)"; next }
    out && missing == "" && /^missing from the install: / { missing = substr($0, 27); next }
    /^Skip regular expression found in output/ { print "skipped\t" name "\t" (reason == "" ? "(no reason given)" : reason); next }
    /^Test Failed/ { if (missing != "") print "missing\t" name "\t" missing; next }
  ' "$log"
}

declare -A reason_of=()
missing_lines=()
while IFS=$'\t' read -r kind name text; do
  case "$kind" in
    skipped) reason_of["$name"]=$text ;;
    missing) missing_lines+=("$text"$'\t'"$name") ;;
  esac
done < <(outcomes)

# ctest's own list of the tests that did not run: "<tab><n> - <name> (<why>)".
not_run=()
while IFS= read -r line; do not_run+=("$line"); done < <(
  awk '/^The following tests did not run:$/ { on = 1; next }
       on && /^\t *[0-9]+ - / { sub(/^\t *[0-9]+ - /, ""); print; next }
       on { on = 0 }' "$console")

rc=0
echo "---- tests that did not run: ${#not_run[@]}"
for line in "${not_run[@]}"; do
  name=${line% (*}
  why=${line##* (}
  why=${why%)}
  if [ "$why" = Skipped ]; then
    reason=${reason_of["$name"]:-"(no reason given)"}
    case "$reason" in
      "not run here: "*) echo "  $name: $reason" ;;
      *) echo "  $name: skipped, not for a reason of this machine: $reason"; rc=1 ;;
    esac
  else
    # Disabled, or kept from running (a fixture it needs failed): no test
    # may be left out of a whole run.
    echo "  $name: ${why,,}"
    rc=1
  fi
done
if [ "${#missing_lines[@]}" -gt 0 ]; then
  echo "---- tests that failed for a missing part of the install: ${#missing_lines[@]}"
  printf '%s\n' "${missing_lines[@]}" | sort | awk -F'\t' '
    function show() { if (what != "") print "  " what ": " (n == 1 ? "1 test, " first : n " tests, " first " and others") }
    $1 != what { show(); what = $1; n = 0; first = $2 }
    { n++ }
    END { show() }'
fi
if [ "$rc" -ne 0 ]; then
  echo "some tests did not run for a reason other than one of this machine's (\"not run here: ...\"): the run is not whole"
fi
exit "$rc"
