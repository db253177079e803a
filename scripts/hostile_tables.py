#!/usr/bin/env python3
"""Re-runs the stop and hostile-input tables against a zemt build (not run by CI).

    scripts/hostile_tables.py ZEMT [--work DIR] [--kills N] [--mutants N] [--seed S]

The stop table: OpenArena maps are baked by `zemt bake` over an older level
of the same map, and each bake is stopped by a signal at a random moment (to
the front, or to its whole process group as a Ctrl-C is), half of them
anywhere in the bake and half near its end. A stop tells the
truth when the front exits 0 exactly when a new level stands at the output
path (a level `zemt info` reads, not the older file) and otherwise leaves the
older level byte for byte, and when nothing else is left in the folder.

The hostile table: maps made over from a real OpenArena map (a million
entities, one huge entity value, a million brushes naming one brush's sides,
a lightmap lump of zeros, 300,000 spawns, 2,000 archive names sharing one
stored stream, a huge texture, a huge shader script) and mutants of real
maps (lump offsets, lengths and counts changed at random, bytes flipped),
each baked under ZEMT_BAKE_MEMORY=1 with the address space capped at 8 GiB.
A bake must end with 0 or 1 (no crash), and its peak resident size (the
front and its worker, as wait4 reports it) must stay within the plan and
the peak of the unchanged map's bake under the same plan.

Prints one line per run and a summary of each table; exits 1 if any stop
lied, any bake crashed or any bake went over its budget. OpenArena's
archives are read from ZEMT_OA_PK3 (default /usr/share/games/openarena/baseoa).
"""
import argparse
import hashlib
import itertools
import os
import random
import resource
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
import zlib

BASEOA = os.environ.get('ZEMT_OA_PK3', '/usr/share/games/openarena/baseoa')
KILL_MAPS = ['oa_dm1', 'oa_ctf2', 'oa_dm4', 'oa_bases5']
PLAN_GIB = 1
AS_CAP = 8 << 30


def digest(path):
    try:
        with open(path, 'rb') as f:
            return hashlib.sha256(f.read()).hexdigest()
    except FileNotFoundError:
        return None


def run_bake(zemt, args, env=None, cap=False, stop=None):
    """Runs `zemt bake ARGS`; stop is (delay seconds, signal, to_group) or
    None. Returns (exit code as the shell sees it, peak bytes, stderr)."""
    def limits():
        if cap:
            resource.setrlimit(resource.RLIMIT_AS, (AS_CAP, AS_CAP))
    full_env = dict(os.environ)
    full_env.update(env or {})
    p = subprocess.Popen([zemt, 'bake'] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=full_env, preexec_fn=limits, start_new_session=True)
    if stop:
        delay, sig, group = stop
        time.sleep(delay)
        try:
            if group:
                os.killpg(p.pid, sig)
            else:
                os.kill(p.pid, sig)
        except ProcessLookupError:
            pass
    # wait4 reports the front with the children it waited for: the worker.
    parts = {}
    def read(name, pipe):
        parts[name] = pipe.read()
    readers = [threading.Thread(target=read, args=('out', p.stdout)),
               threading.Thread(target=read, args=('err', p.stderr))]
    for t in readers:
        t.start()
    _, status, usage = os.wait4(p.pid, 0)
    for t in readers:
        t.join()
    p.returncode = os.waitstatus_to_exitcode(status)
    code = p.returncode if p.returncode >= 0 else 128 - p.returncode
    return code, usage.ru_maxrss * 1024, parts.get('err', b'').decode(errors='replace'), \
        parts.get('out', b'').decode(errors='replace')


def level_reads(zemt, path):
    return subprocess.run([zemt, 'info', path], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


# ---- the stop table ----

def stop_table(zemt, work, kills, rng):
    lies = []
    runs = 0
    signals = [('front SIGINT', signal.SIGINT, False), ('front SIGTERM', signal.SIGTERM, False),
               ('front SIGHUP', signal.SIGHUP, False), ('group SIGINT', signal.SIGINT, True)]
    per_map = max(1, kills // len(KILL_MAPS))
    for m in KILL_MAPS:
        folder = os.path.join(work, 'stops', m)
        os.makedirs(folder, exist_ok=True)
        out = os.path.join(folder, m + '.zemt')
        args = ['--pk3', BASEOA, '--map', m, '--out', out]
        start = time.monotonic()
        code, _, err, _ = run_bake(zemt, args)
        took = time.monotonic() - start
        if code != 0:
            print(f'stop {m}: the first bake failed ({code}): {err.strip()[-200:]}')
            lies.append(m)
            continue
        outcomes = {'wrote': 0, 'stopped': 0}
        for k in range(per_map):
            time.sleep(1.05)  # the next level's creation time differs from the older one's
            old = digest(out)
            name, sig, group = rng.choice(signals)
            # Half the stops anywhere in the bake, half near its end, where
            # the level goes into place.
            delay = rng.uniform(0.0, took * 1.1) if k % 2 == 0 else rng.uniform(took * 0.8, took * 1.15)
            code, _, err, text = run_bake(zemt, args, stop=(delay, sig, group))
            runs += 1
            now = digest(out)
            others = sorted(set(os.listdir(folder)) - {m + '.zemt'})
            new_stands = now is not None and now != old and level_reads(zemt, out)
            truthful = (code == 0) == new_stands and (code == 0 or now == old) and not others
            outcomes['wrote' if code == 0 else 'stopped'] += 1
            verdict = 'ok' if truthful else 'LIE'
            print(f'stop {m} {name} at {delay:.2f}s of {took:.1f}s: exit {code}, '
                  f'{"new level" if new_stands else "older level" if now == old else "other file"}'
                  f'{", left " + " ".join(others) if others else ""}: {verdict}', flush=True)
            if not truthful:
                lies.append(f'{m} {name} {delay:.2f}s')
                for o in others:
                    subprocess.run(['rm', '-rf', os.path.join(folder, o)])
        print(f'stop {m}: {outcomes["wrote"]} finished, {outcomes["stopped"]} stopped')
    return runs, lies


# ---- map surgery ----

def lump(m, i):
    return struct.unpack_from('<ii', m, 8 + 8 * i)


def with_lump(m, i, data):
    m = bytearray(m)
    while len(m) % 4:
        m.append(0)
    struct.pack_into('<ii', m, 8 + 8 * i, len(m), len(data))
    return bytes(m) + data


def entity_text(m):
    at, n = lump(m, 0)
    return bytes(m[at:at + n]).rstrip(b'\0')


def zip_bytes(entries):
    """entries: (name, bytes or an iterable of byte pieces, size). Deflated
    piece by piece, so that a huge entry is never whole in this process."""
    out = bytearray()
    central = bytearray()
    for name, data, size in entries:
        if size is None:
            size = len(data)
        pieces = [data] if isinstance(data, (bytes, bytearray)) else data
        comp = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = bytearray()
        crc = 0
        for piece in pieces:
            crc = zlib.crc32(piece, crc)
            packed += comp.compress(piece)
        packed += comp.flush()
        nb = name.encode()
        header_at = len(out)
        out += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, 8, 0, 0, crc, len(packed), size, len(nb), 0)
        out += nb + packed
        central += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(packed), size,
                               len(nb), 0, 0, 0, 0, 0, header_at) + nb
    return finish_zip(out, central, len(entries))


def finish_zip(out, central, count):
    at = len(out)
    out += central
    out += struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, count, count, len(central), at, 0)
    return bytes(out)


def shared_stream_zip(stored_size, names):
    """One stored stream of zeros named `names` times in the directory."""
    one = zip_bytes([('scripts/bomb.shader', zeros(stored_size), stored_size)])
    dir_at = struct.unpack_from('<I', one, len(one) - 6)[0]
    record = one[dir_at:len(one) - 22]
    fixed = bytearray(record[:46])
    central = bytearray()
    for i in range(names):
        nb = f'scripts/bomb{i:05}.shader'.encode()
        struct.pack_into('<HHH', fixed, 28, len(nb), 0, 0)
        central += fixed + nb
    return finish_zip(bytearray(one[:dir_at]), central, names)


def zeros(n, piece=1 << 24):
    while n > 0:
        k = min(n, piece)
        yield bytes(k)
        n -= k


def zero_png(w, h):
    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))
    comp = zlib.compressobj(9)
    row = bytes(w * 4 + 1)
    packed = bytearray()
    for _ in range(h):
        packed += comp.compress(row)
    packed += comp.flush()
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', bytes(packed)) + chunk(b'IEND', b''))


def hostile_cases(real):
    ents = entity_text(real)
    origin = b'0 0 0'
    spawn_at = ents.find(b'info_player_deathmatch')
    if spawn_at >= 0:
        o = ents.find(b'"origin" "', ents.rfind(b'{', 0, spawn_at))
        origin = ents[o + 10:ents.index(b'"', o + 10)]
    cases = []
    crowd = b'{\n"classname" "info_null"\n"origin" "0 0 0"\n}\n' * 3000000
    cases.append(('3,000,000 entities', 'many', zip_bytes([
        ('maps/many.bsp', with_lump(real, 0, ents + crowd + b'\0'), None)])))
    value = b'{\n"classname" "info_null"\n"message" "' + b'x' * (256 << 20) + b'"\n}\n'
    cases.append(('a 256 MiB entity value', 'value', zip_bytes([
        ('maps/value.bsp', with_lump(real, 0, ents + value + b'\0'), None)])))
    spawns = (b'{\n"classname" "info_player_deathmatch"\n"origin" "' + origin + b'"\n}\n') * 300000
    cases.append(('300,000 spawns', 'crowd', zip_bytes([
        ('maps/crowd.bsp', with_lump(real, 0, ents + spawns + b'\0'), None)])))
    bo, bl = lump(real, 8)
    brushes = real[bo:bo + bl] + real[bo:bo + 12] * 1000000
    brushy = bytearray(with_lump(real, 8, brushes))
    mo, _ = lump(real, 7)
    struct.pack_into('<ii', brushy, mo + 32, 0, len(brushes) // 12)
    cases.append(('1,000,000 brushes', 'brushy', zip_bytes([('maps/brushy.bsp', bytes(brushy), None)])))
    pages = 10240 * 128 * 128 * 3
    head = bytearray(real)
    while len(head) % 4:
        head.append(0)
    struct.pack_into('<ii', head, 8 + 8 * 14, len(head), pages)
    cases.append(('a lightmap lump of 10,240 pages', 'pages', zip_bytes([
        ('maps/pages.bsp', itertools.chain([bytes(head)], zeros(pages)), len(head) + pages)])))
    cases.append(('2,000 names of one 256 MiB stream', 'oa_ctf2', shared_stream_zip(256 << 20, 2000)))
    painted = bytearray(real)
    so, _ = lump(real, 1)
    painted[so:so + 64] = b'textures/zemt/big'.ljust(64, b'\0')
    png = zero_png(16384, 16384)
    cases.append(('a 16384 x 16384 texture', 'painted', zip_bytes([
        ('maps/painted.bsp', bytes(painted), None), ('textures/zemt/big.png', png, None)])))
    script = b''.join(b'z/s%d\n{\n}\n' % i for i in range(16000000))
    cases.append(('a 256 MiB shader script', 'oa_ctf2', zip_bytes([('scripts/zemt_big.shader', script, None)])))
    return cases


def mutant(real, rng):
    m = bytearray(real)
    for _ in range(rng.randint(1, 4)):
        what = rng.randrange(4)
        if what == 0:  # a lump's offset or length
            i = rng.randrange(17)
            field = 8 + 8 * i + 4 * rng.randrange(2)
            struct.pack_into('<i', m, field, rng.choice([0, -1, 0x7FFFFFFF, rng.randrange(len(m) * 2),
                                                          struct.unpack_from('<i', m, field)[0] * 2]))
        elif what == 1:  # a count or index inside a model, brush or face record
            i = rng.choice([7, 8, 9, 13])
            at, n = lump(real, i)
            if n >= 8:
                field = at + 4 * rng.randrange(n // 4)
                struct.pack_into('<i', m, field, rng.choice([-1, 0x7FFFFFFF, 1 << 24, rng.randrange(1 << 20)]))
        elif what == 2:  # a float made huge or not a number
            at = rng.randrange(144, len(m) - 4) & ~3
            struct.pack_into('<f', m, at, rng.choice([float('nan'), float('inf'), 1e30, -1e38]))
        else:  # bytes flipped
            for _ in range(rng.randint(1, 64)):
                m[rng.randrange(len(m))] ^= 1 << rng.randrange(8)
    return bytes(m)


def budget_table(zemt, work, mutants, rng):
    folder = os.path.join(work, 'hostile')
    os.makedirs(folder, exist_ok=True)
    env = {'ZEMT_BAKE_MEMORY': str(PLAN_GIB)}
    z = zipfile.ZipFile(os.path.join(BASEOA, 'pak1-maps.pk3'))
    real = z.read('maps/oa_ctf2.bsp')
    code, plain_peak, err, _ = run_bake(zemt, ['--pk3', BASEOA, '--map', 'oa_ctf2', '--out',
                                               os.path.join(folder, 'plain.zemt')], env, cap=True)
    if code != 0:
        print(f'budget: the unchanged map did not bake ({code}): {err.strip()[-200:]}')
        return 0, ['plain']
    limit = (PLAN_GIB << 30) + plain_peak
    print(f'budget: plan {PLAN_GIB} GiB, the unchanged map peaks at {plain_peak >> 20} MiB, '
          f'limit {limit >> 20} MiB', flush=True)
    bad = []
    runs = 0

    def bake_one(label, pk3, map_name):
        nonlocal runs
        path = os.path.join(folder, 'case.pk3')
        with open(path, 'wb') as f:
            f.write(pk3)
        out = os.path.join(folder, map_name + '.zemt')
        start = time.monotonic()
        code, peak, err, _ = run_bake(zemt, ['--pk3', BASEOA, '--pk3', path, '--map', map_name, '--out', out],
                                      env, cap=True)
        took = time.monotonic() - start
        runs += 1
        last = [l for l in err.splitlines() if l.strip()]
        why = last[-1][:220] if last and code != 0 else ''
        ok = code in (0, 1) and peak <= limit
        print(f'budget {label}: exit {code}, peak {peak >> 20} MiB in {took:.1f}s'
              f'{": " + why if why else ""}: {"ok" if ok else "OVER" if code in (0, 1) else "CRASH"}',
              flush=True)
        if not ok:
            bad.append(label)
        if os.path.exists(out):
            os.remove(out)

    for label, map_name, pk3 in hostile_cases(real):
        bake_one(label, pk3, map_name)
    names = [n[5:-4] for n in z.namelist() if n.startswith('maps/') and n.endswith('.bsp')]
    small = [n for n in names if z.getinfo('maps/' + n + '.bsp').file_size < 6 << 20]
    for k in range(mutants):
        base = rng.choice(small)
        mutated = mutant(z.read('maps/' + base + '.bsp'), rng)
        bake_one(f'mutant {k} of {base}', zip_bytes([(f'maps/mut{k}.bsp', mutated, None)]), f'mut{k}')
    return runs, bad


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('zemt')
    ap.add_argument('--work')
    ap.add_argument('--kills', type=int, default=60)
    ap.add_argument('--mutants', type=int, default=40)
    ap.add_argument('--seed', type=int, default=138)
    a = ap.parse_args()
    zemt = os.path.realpath(a.zemt)
    work = a.work or tempfile.mkdtemp(prefix='zemt-hostile.')
    rng = random.Random(a.seed)
    started = time.monotonic()
    stop_runs, lies = stop_table(zemt, work, a.kills, rng)
    budget_runs, bad = budget_table(zemt, work, a.mutants, rng)
    print(f'stops: {stop_runs} runs, {len(lies)} that lied{": " + "; ".join(lies) if lies else ""}')
    print(f'budget: {budget_runs} bakes, {len(bad)} crashed or over{": " + "; ".join(bad) if bad else ""}')
    print(f'{time.monotonic() - started:.0f}s in all, work in {work}')
    return 1 if lies or bad else 0


if __name__ == '__main__':
    sys.exit(main())
