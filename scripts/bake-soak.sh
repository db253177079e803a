#!/bin/sh
# Bakes maps again and again with 4 and 16 pool threads, each bake under a
# time limit, and counts the bakes that stall (run past the limit) or fail:
# a wait that never ends shows here long before it shows in a test.
#
#   scripts/bake-soak.sh [-n BAKES] [-t SECONDS] [-w WORDS] [-z ZEMT] [-i INSTALLS] [-o DIR] [SOURCE...]
#
# A SOURCE is "--<game> <folder or file>" as `zemt bake` takes it (quoted as
# one word, e.g. "--pk3 /usr/share/games/openarena/baseoa"); every map that
# `zemt list` lists for it is baked in turn. With no SOURCE, the synthetic
# installs the tests bake are written and used (Reflex, Star Wars
# Battlefront II, Halo 2, Modern Warfare 2, Black Ops), by INSTALLS (default
# build/zemt-bake/zemt_soak_installs, the zemt_soak_installs target).
# BAKES (default 2000) are split evenly between the thread counts; SECONDS
# (default 120) is the limit of one bake; WORDS are more words for every
# bake (e.g. "--fast", which leaves out the stills and the slow passes but
# writes the level the same way). The baked levels go to DIR (default a
# temporary folder, kept), one at a time.
# Prints one line per stall or failure and a summary; exits 1 when any bake
# stalled or failed. A stalled bake's thread stacks (gdb) are kept in DIR.
set -eu

bakes=2000
limit=120
zemt=build/bin/zemt
installs=build/zemt-bake/zemt_soak_installs
out=""
words=""
while getopts n:t:w:z:i:o: opt; do
    case $opt in
    n) bakes=$OPTARG ;;
    t) limit=$OPTARG ;;
    z) zemt=$OPTARG ;;
    w) words=$OPTARG ;;
    i) installs=$OPTARG ;;
    o) out=$OPTARG ;;
    *) sed -n '2,20p' "$0"; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ -x "$zemt" ] || { echo "no zemt program at $zemt (build the bin/zemt target)" >&2; exit 2; }
if [ -z "$out" ]; then
    out=$(mktemp -d "${TMPDIR:-/tmp}/zemt-soak-XXXXXX")
fi
mkdir -p "$out"
if [ $# -eq 0 ]; then
    [ -x "$installs" ] || { echo "no installs program at $installs (build the zemt_soak_installs target)" >&2; exit 2; }
    rm -rf "$out/installs"
    "$installs" "$out/installs" >"$out/sources.txt"
    while read -r src; do set -- "$@" "$src"; done <"$out/sources.txt"
fi

# Every (source, map) pair, one a line: "<source>\t<map>".
jobs="$out/jobs.txt"
: >"$jobs"
for src in "$@"; do
    # shellcheck disable=SC2086 # the source is a flag and its folder
    "$zemt" list $src 2>/dev/null | while read -r map _; do
        [ -n "$map" ] && printf '%s\t%s\n' "$src" "$map" >>"$jobs"
    done
done
count=$(wc -l <"$jobs")
[ "$count" -gt 0 ] || { echo "no maps listed for: $*" >&2; exit 2; }

stalls=0
failures=0
done_bakes=0
start=$(date +%s)
per=$((bakes / 2))
for threads in 4 16; do
    i=0
    while [ $i -lt $per ]; do
        line=$(sed -n "$((i % count + 1))p" "$jobs")
        src=$(printf '%s' "$line" | cut -f1)
        map=$(printf '%s' "$line" | cut -f2)
        level="$out/soak.zemt"
        # shellcheck disable=SC2086
        ZEMT_BAKE_THREADS=$threads "$zemt" bake $src --map "$map" --out "$level" $words >"$out/last.log" 2>&1 &
        pid=$!
        ticks=0
        # Running: not gone, and not a zombie waiting to be reaped.
        running() { ps -o stat= -p "$1" 2>/dev/null | grep -qv '^Z'; }
        while running $pid && [ $ticks -lt $((limit * 20)) ]; do
            sleep 0.05
            ticks=$((ticks + 1))
        done
        stalled=0
        if running $pid; then
            # Every thread's stack, for the stall's report, then the end.
            stalled=1
            stacks="$out/stall-$done_bakes.txt"
            gdb -p $pid -batch -ex "thread apply all bt" >"$stacks" 2>&1 || true
            kill -KILL $pid 2>/dev/null || true
        fi
        status=0
        wait $pid || status=$?
        if [ $stalled -eq 1 ]; then
            stalls=$((stalls + 1))
            echo "stall: $threads threads, $src, map $map (over ${limit} s; stacks in $stacks)"
        elif [ $status -ne 0 ]; then
            failures=$((failures + 1))
            echo "failed ($status): $threads threads, $src, map $map: $(tail -n 1 "$out/last.log")"
        fi
        rm -f "$level"
        i=$((i + 1))
        done_bakes=$((done_bakes + 1))
        [ $((done_bakes % 100)) -ne 0 ] || echo "$done_bakes bakes, $stalls stalls, $failures failures, $(($(date +%s) - start)) s" >&2
    done
done
wall=$(($(date +%s) - start))
echo "$done_bakes bakes ($per at 4 threads, $per at 16) of $count maps: $stalls stalls, $failures failures, ${wall} s"
[ $stalls -eq 0 ] && [ $failures -eq 0 ]
