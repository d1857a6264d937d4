#!/bin/sh
# Seeds of fuzz_resume_scan: scans saved by the program itself (resume_seed_writer of the fuzz build
# scans the test volumes and saves their results), and the hand-made scan-information files of
# make_scaninfo_seeds.py, each behind control bytes that list its source and the last sector of the
# file (where those seeds keep a boot sector) as the volume's first.
# More made here: a FAT file with more files than a progress step, and two exFAT files whose copied
# table holds one long chain with many files pointing into it (in the second, every file runs the
# whole chain from its first cluster); FAT, exFAT and NTFS files whose entries stand out of place
# (a file before its folder, names of one file in several folders, a folder that never comes,
# folders that name each other or themselves, a folder's id twice or on a file, one name of a file
# under a file's id and the root's parent, which all lead to the lost place), a FAT file of long
# folder chains written child first and in a loop, and the inputs of regressions/fuzz_resume_scan.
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
# Inputs a run of the entry once failed on, kept as they were found.
cp "$here/regressions/fuzz_resume_scan/"* "$out/"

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


# The files of make_scaninfo_seeds.py end in five entries (names '', 'DCIM', 'IMG_0001.JPG',
# 'deleted.png', 'no attributes.jpg', no date texts): what comes before them.
def head_of(name):
    data = open(os.path.join(src, name), 'rb').read()
    names = ['', 'DCIM', 'IMG_0001.JPG', 'deleted.png', 'no attributes.jpg']
    return data[:len(data) - 4 - sum(91 + 2 * len(n) for n in names)]


for name, root in (('fat-image', 1), ('exfat', 0), ('ntfs', 5)):
    e = [entry(root, 0, 0x10, ''),
         entry(50, 20, 0x20, 'early.jpg', 3, 4096), entry(20, root, 0x10, 'DCIM'),
         entry(51, 30, 0x20, 'link.jpg', 3, 4096), entry(51, 20, 0x20, 'photo.jpg', 3, 4096),
         entry(51, 20, 0x20, 'photo again.jpg', 3, 4096), entry(30, root, 0x10, 'Other'),
         entry(60, 999, 0x10, 'lost'), entry(61, 60, 0x20, 'in lost.jpg', 3, 4096),
         entry(70, 71, 0x10, 'A'), entry(71, 70, 0x10, 'B'), entry(72, 71, 0x20, 'in B.jpg', 3, 100),
         entry(80, 80, 0x10, 'self'), entry(81, 80, 0x20, 'in self.jpg', 3, 100),
         entry(20, root, 0x10, 'DCIM again'), entry(30, root, 0x20, 'file with a folder id', 3, 10),
         entry(90, 0xFFFFFF, 0x20, 'in the lost container.jpg', 3, 10), entry(91, 51, 0x20, 'under a file', 3, 1),
         entry(92, 0, 0x20, 'twice.jpg', 3, 10), entry(92, 50, 0x20, 'twice.jpg', 3, 10),
         entry(92, 51, 0x20, 'twice.jpg', 3, 10)]
    listed('scaninfo-%s-out-of-place' % name, head_of(name + '.DAT') + struct.pack('<I', len(e)) + b''.join(e))

count = 1500
e = [entry(1, 0, 0x10, ''), entry(100 + count, 100, 0x20, 'deep.jpg', 3, 4096)]
e += [entry(100 + k, 100 + k + 1 if k + 1 < count else 1, 0x10, 'c%d' % k) for k in range(count)]
e += [entry(10000 + k, 10000 + (k + 1) % count, 0x10, 'l%d' % k) for k in range(count)]
listed('scaninfo-fat-long-chains', head_of('fat-image.DAT') + struct.pack('<I', len(e)) + b''.join(e))
PY
