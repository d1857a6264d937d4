#!/bin/sh
# Seeds of fuzz_resume_scan: scans saved by the program itself (resume_seed_writer of the fuzz build
# scans the test volumes and saves their results), and the hand-made scan-information files of
# make_scaninfo_seeds.py, each behind control bytes that list its source and the last sector of the
# file (where those seeds keep a boot sector) as the volume's first.
# More made here: a FAT file with more files than a progress step, and two exFAT files whose copied
# table holds one long chain with many files pointing into it (in the second, every file runs the
# whole chain from its first cluster).
#   fuzz/make_resume_seeds.sh <folder>
# QUARVEL_FUZZ_BUILD names the fuzz build; make_seeds.sh sets it.
set -eu
out=${1:?usage: make_resume_seeds.sh <folder>}
here=$(cd "$(dirname "$0")" && pwd)
build=${QUARVEL_FUZZ_BUILD:?QUARVEL_FUZZ_BUILD must name the fuzz build folder}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

"$build/resume_seed_writer" "$here/../tests/fixtures" "$out" >/dev/null

python3 "$here/make_scaninfo_seeds.py" "$work/scaninfo"
python3 - "$work/scaninfo" "$out" <<'PY'
import os, struct, sys
src, out = sys.argv[1], sys.argv[2]
part = lambda b: struct.pack('<H', len(b)) + b
for name in sorted(os.listdir(src)):
    data = open(os.path.join(src, name), 'rb').read()
    boot = data[-512:] if len(data) >= 2433 else b''
    # Listed source, the page's check first; once more on the worker's thread, stopped at once.
    for suffix, c0, c3 in (('listed', 0x01, 0x01), ('stopped', 0x31, 0x00)):
        with open(os.path.join(out, 'scaninfo-%s-%s' % (name, suffix)), 'wb') as f:
            f.write(part(bytes([c0, 0, 0, c3])) + part(b'') + part(boot) + part(b'') + data)



def entry(ident, parent, attributes, name, start=0, size=0):
    r = struct.pack('<QQQQII', start, size, 0, 0, 0, 0) + bytes(16) + struct.pack('<QQ', parent, ident)
    n = name.encode('utf-16-le')
    r += bytes([3, attributes, 0, 0, 0, 0, 0]) + bytes(4)
    return r + struct.pack('<I', len(n)) + n + struct.pack('<I', 0)


def listed(name, body):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(part(bytes([0x01, 0, 0, 0])) + part(b'') + part(b'') + part(b'') + body)


# More files than a progress step: the FAT image's file with 2100 photos in its root.
data = open(os.path.join(src, 'fat-image.DAT'), 'rb').read()
head = data[:1921 + 8 + 10 + 1024 + 10]
files = [entry(1, 0, 0x10, '')] + [entry(100 + i, 1, 0x20, 'IMG_%04d.JPG' % i, 3, 4096) for i in range(2100)]
listed('scaninfo-fat-many-files', head + struct.pack('<I', len(files)) + b''.join(files))

# An exFAT volume image's file whose copied table holds one chain of 8000 clusters of one sector,
# with 1500 live files pointing into it: most run on past their size, every fifth ends with it.
data = open(os.path.join(src, 'exfat.DAT'), 'rb').read()
drive = bytearray(data[160:1921])
struct.pack_into('<QQQ', drive, 1295 + 277, 0, 65536, 65536)
table = bytearray(64 * 512)
struct.pack_into('<II', table, 0, 0xFFFFFFF8, 0xFFFFFFFF)
for c in range(2, 8002):
    struct.pack_into('<I', table, 4 * c, 0xFFFFFFFF if c == 8001 else c + 1)
# The root's first cluster lies off the chain: a file's chain ends before it.
state = struct.pack('<Q', 65536) + struct.pack('<IIBBIIII', 1, 1024, 7, 0, 64, 8100, 128, 8192)
state += bytes(table) + b'\x00'
files = [entry(0, 0, 0x10, '')]
for i in range(1500):
    clusters = 2 + i % 40
    start = 8002 - clusters if i % 5 == 0 else 2 + (i * 37) % 7900
    files.append(entry(100 + i, 0, 0x20, 'F%04d.JPG' % i, start, clusters * 512 - i % 3))
# And one that starts in the root folder: it has no chain of its own.
files.append(entry(1600, 0, 0x20, 'IN-ROOT.JPG', 8100, 4096))
listed('scaninfo-exfat-one-long-chain',
       data[:160] + bytes(drive) + state + struct.pack('<I', len(files)) + b''.join(files))

# A chain of 50,000 clusters and 1,900 nameless live files, each as long as the whole chain: the
# resume walks the chain once, not once per file (the file stays within the entry's longest input).
chain = 50000
table = bytearray((chain + 2) * 4)
table += bytes(-len(table) % 512)
struct.pack_into('<II', table, 0, 0xFFFFFFF8, 0xFFFFFFFF)
for c in range(2, chain + 2):
    struct.pack_into('<I', table, 4 * c, 0xFFFFFFFF if c == chain + 1 else c + 1)
state = struct.pack('<Q', 65536)
state += struct.pack('<IIBBIIII', 1, 1024, 7, 0, len(table) // 512, chain + 2, 128, chain + 2)
state += bytes(table) + b'\x00'
files = [entry(0, 0, 0x10, '')] + [entry(100 + i, 0, 0x20, '', 2, chain * 512) for i in range(1900)]
listed('scaninfo-exfat-files-share-one-chain',
       data[:160] + bytes(drive) + state + struct.pack('<I', len(files)) + b''.join(files))
PY
