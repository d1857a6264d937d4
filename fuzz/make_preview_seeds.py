#!/usr/bin/env python3
"""Seeds for fuzz_preview_copy: entry fields, a run list, an MFT record and a medium, each part a
16-bit length and its bytes; one seed per road (FAT chain and contiguous, NTFS plain, sparse,
compressed and resident, raw pictures on 512- and 2048-byte sectors with ERF and MRW fix-ups), the
same over failing sectors, and the inputs of regressions/fuzz_preview_copy."""
import os
import shutil
import random
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "seeds-preview"
os.makedirs(out, exist_ok=True)
rnd = random.Random(5)
medium = bytes(rnd.getrandbits(8) for _ in range(48 * 1024))


def part(b):
    return struct.pack("<H", len(b)) + b


def fields(id_, start, size, e1o=0, e1l=0, e2o=0, e2l=0, flags=0, road=0, source=0, name=0, bad=0, nbad=0):
    return struct.pack("<HIIBIIIIBBBBHB", id_, start, size & 0xFFFFFFFF, size >> 32, e1o, e1l, e2o, e2l, flags,
                       road, source, name, bad, nbad)


def plain(count, offset, size, marker):
    return struct.pack("<IIIBB", 0, count, offset & 0xFFFFFFFF, size, ord(marker))


def unit(count, offset, size, marker, compressed, sparse):
    return struct.pack("<IIBBBB", count, offset & 0xFFFFFFFF, size, ord(marker), compressed, sparse)


def stored_chunk(data):
    return struct.pack("<H", 0x3FFF) + data[:4096].ljust(4096, b"\0")


def record(attribute, length):
    r = bytearray(medium[:1024])
    r[0:2] = struct.pack("<H", attribute)
    r[attribute + 16:attribute + 18] = struct.pack("<H", length)
    r[attribute + 20:attribute + 22] = struct.pack("<H", 24)
    return bytes(r)


def seed(name, f, runs=b"", rec=b"", med=medium):
    open(os.path.join(out, name), "wb").write(part(f) + part(runs) + part(rec) + part(med))


chain = struct.pack("<III", 5, 9, 3)
seed("fat-chain", fields(1, 2, 5000, road=0, name=0), chain)
seed("fat-deleted", fields(2, 4, 7000, flags=1, road=0, name=0))
seed("fat-noboot", fields(3, 30, 3000, road=0, source=1, name=3))
seed("fat-embedded", fields(4, 2, 20000, e1o=700, e1l=3000, road=0, name=1))
seed("ntfs-plain", fields(5, 0, 9000, road=1, name=0), plain(3, 4, 1, "S") + plain(2, 0, 0, "M") + plain(2, 0xF8, 1, "M"))
comp = stored_chunk(medium[100:])
med = bytearray(medium)
med[20 * 1024:20 * 1024 + len(comp)] = comp
seed("ntfs-compressed", fields(6, 0, 20000, road=1, source=4, name=0),
     unit(5, 20, 1, "S", 1, 0) + unit(11, 0, 0, "M", 0, 0) + unit(16, 0, 0, "M", 0, 1), b"", bytes(med))
seed("ntfs-resident", fields(7, 0, 300, road=1, source=16, name=5), b"", record(0x98, 300))
seed("ntfs-carved", fields(8, 6, 4000, flags=2, road=1, name=4))
seed("raw-erf", fields(9, 3, 0, e1o=0x2A0, e1l=5000, road=2, name=2))
seed("raw-mrw-optical", fields(10, 1, 0, e1o=2047, e1l=100, road=0x82, name=3))
seed("raw-second", fields(11, 5, 0, e2o=1536, e2l=9000, road=2, name=6))
# The same roads over failing sectors: at the file's start, in its middle, in an embedded picture.
seed("fat-chain-failing", fields(12, 2, 5000, road=0, name=0, bad=20, nbad=3), chain)
seed("fat-deleted-failing", fields(13, 4, 7000, flags=1, road=0, name=0, bad=12, nbad=1))
seed("fat-embedded-failing", fields(14, 2, 20000, e1o=700, e1l=3000, road=0, name=1, bad=9, nbad=2))
seed("fat-identify-failing", fields(15, 2, 20000, road=0, name=1, bad=8, nbad=1))
seed("ntfs-compressed-failing", fields(16, 0, 20000, road=1, source=4, name=0, bad=41, nbad=1),
     unit(5, 20, 1, "S", 1, 0) + unit(11, 0, 0, "M", 0, 0) + unit(16, 0, 0, "M", 0, 1), b"", bytes(med))
seed("ntfs-plain-failing", fields(17, 0, 9000, road=1, name=0, bad=9, nbad=4),
     plain(3, 4, 1, "S") + plain(2, 0, 0, "M") + plain(2, 0xF8, 1, "M"))
seed("raw-failing", fields(18, 3, 0, e1o=0x2A0, e1l=5000, road=2, name=2, bad=6, nbad=1))

kept = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'regressions', 'fuzz_preview_copy')
for name in sorted(os.listdir(kept)) if os.path.isdir(kept) else []:
    shutil.copy(os.path.join(kept, name), os.path.join(out, name))
