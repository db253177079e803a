#!/usr/bin/env python3
"""Compares the levels and bake reports two builds made of the same maps.

    scripts/compare_levels.py [--levels-only] WORK_DIR MAP...

WORK_DIR/old/MAP.zemt and WORK_DIR/new/MAP.zemt are the levels, MAP.out
beside each the printed bake report (scripts/compare-openarena.sh makes
them; with --levels-only there are no reports and the levels alone are
compared, as scripts/compare-iw-levels.sh does). Two levels agree when they have the same sections in the same order,
every section the same version, flags and sizes, and every section but
"meta" and "sim" the same digest; those two hold the creation time, and their
unpacked bytes must be the same but for one 8-byte time. Two reports agree
once the first line (threads and the memory the machine had free), the two
timing lines and the "baking"/"wrote" lines are left out. Prints one line per map
that differs and a summary; exits 1 if any differs.
"""
import re
import struct
import subprocess
import sys

STAMPED = ('meta', 'sim')  # the sections that hold the creation time


def unpack(stored):
    # The chunk table closes the section: 12 bytes a chunk (stored size, raw
    # size, codec: 0 raw, 1 zstd), then the count.
    count, = struct.unpack_from('<I', stored, len(stored) - 4)
    table = len(stored) - 4 - 12 * count
    out, at = b'', 0
    for i in range(count):
        size, _raw, codec = struct.unpack_from('<IIB', stored, table + 12 * i)
        chunk = stored[at:at + size]
        at += size
        if codec == 1:
            chunk = subprocess.run(['zstd', '-d', '-c', '-q'], input=chunk, capture_output=True, check=True).stdout
        out += chunk
    return out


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
        offset, stored, unpacked = struct.unpack_from('<QQQ', e, 24)
        if tag in STAMPED:
            out.append((tag, version, flags, unpacked, unpack(data[offset:offset + stored])))
        else:
            out.append((tag, version, flags, stored, unpacked, e[48:64].hex()))
    return out


def same_but_the_stamp(a, b):
    """Equal but for one 8-byte field that holds a time of this century in both."""
    if len(a) != len(b):
        return False
    diff = [i for i in range(len(a)) if a[i] != b[i]]
    if not diff:
        return True
    for start in range(max(0, diff[-1] - 7), diff[0] + 1):
        if start + 8 > len(a):
            continue
        ta, = struct.unpack_from('<Q', a, start)
        tb, = struct.unpack_from('<Q', b, start)
        if all(1_600_000_000 <= t <= 4_000_000_000 for t in (ta, tb)):
            return True
    return False


def same_section(x, y):
    if x[0] in STAMPED and y[0] == x[0]:
        return x[:4] == y[:4] and same_but_the_stamp(x[4], y[4])
    return x == y


def report(path):
    lines = []
    with open(path, encoding='utf-8', errors='replace') as f:
        for n, line in enumerate(f):
            line = line.rstrip('\n')
            if (n == 0 or re.fullmatch(r'\s*[0-9.]+s in all', line) or re.fullmatch(r'opened \d+ maps in [0-9.]+s', line)
                    or line.startswith(('wrote ', 'baking '))):
                continue
            lines.append(line)
    return lines


def main():
    args = sys.argv[1:]
    levels_only = bool(args) and args[0] == '--levels-only'
    if levels_only:
        args = args[1:]
    work, maps = args[0], args[1:]
    same = differ = 0
    for m in maps:
        problems = []
        try:
            a, b = sections(f'{work}/old/{m}.zemt'), sections(f'{work}/new/{m}.zemt')
            if len(a) != len(b):
                problems.append('the section list')
            else:
                tags = [x[0] for x, y in zip(a, b) if not same_section(x, y)]
                if tags:
                    problems.append('sections ' + ', '.join(tags))
        except (OSError, struct.error, subprocess.CalledProcessError) as e:
            problems.append(f'level: {e}')
        try:
            if not levels_only and report(f'{work}/old/{m}.out') != report(f'{work}/new/{m}.out'):
                problems.append('report')
        except OSError as e:
            problems.append(f'report: {e}')
        if problems:
            differ += 1
            print(f'{m}: differs in ' + '; '.join(problems))
        else:
            same += 1
    print(f'{same} maps agree, {differ} differ')
    return 1 if differ else 0


if __name__ == '__main__':
    sys.exit(main())
