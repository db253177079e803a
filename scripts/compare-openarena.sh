#!/usr/bin/env bash
# Bakes every OpenArena map with two builds of zemt and compares the levels
# and the bake reports (not run by CI):
#   scripts/compare-openarena.sh OLD_ZEMT NEW_ZEMT [WORK_DIR]
# OLD_ZEMT and NEW_ZEMT are the two executables; each map is baked by each of
# them into WORK_DIR/old and WORK_DIR/new (default: a fresh folder under /tmp).
# Two levels agree when they have the same sections in the same order and
# every section but "meta" has the same version, flags, sizes and digest
# (the meta section holds the creation time; only its unpacked size is
# compared). Two reports agree when the printed report is the same once the
# timing lines and the identity are left out.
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

python3 - "$work" "${maps[@]}" <<'EOF'
import re, struct, sys

work, maps = sys.argv[1], sys.argv[2:]

def sections(path):
    with open(path, 'rb') as f:
        data = f.read()
    count, = struct.unpack_from('<I', data, 32)
    table, = struct.unpack_from('<Q', data, 40)
    out = []
    for i in range(count):
        e = data[table + 64 * i: table + 64 * (i + 1)]
        tag = e[:16].rstrip(b'\0').decode()
        version, flags = struct.unpack_from('<HH', e, 16)
        stored, unpacked = struct.unpack_from('<QQ', e, 32)
        digest = e[48:64].hex()
        out.append((tag, version, flags, unpacked) if tag == 'meta' else (tag, version, flags, stored, unpacked, digest))
    return out

def report(path):
    lines = []
    for line in open(path, encoding='utf-8', errors='replace'):
        line = line.rstrip('\n')
        if re.fullmatch(r'\s*[0-9.]+s in all', line) or line.startswith('wrote ') or line.startswith('baking '):
            continue
        lines.append(line)
    return lines

same = differ = 0
for m in maps:
    problems = []
    try:
        a, b = sections(f'{work}/old/{m}.zemt'), sections(f'{work}/new/{m}.zemt')
        if a != b:
            tags = [x[0] for x, y in zip(a, b) if x != y] or ['section list']
            problems.append('sections ' + ', '.join(tags))
    except (OSError, struct.error) as e:
        problems.append(f'level: {e}')
    if report(f'{work}/old/{m}.out') != report(f'{work}/new/{m}.out'):
        problems.append('report')
    if problems:
        differ += 1
        print(f'{m}: differs in ' + '; '.join(problems))
    else:
        same += 1
print(f'{same} maps agree, {differ} differ')
sys.exit(1 if differ else 0)
EOF
