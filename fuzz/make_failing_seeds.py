#!/usr/bin/env python3
"""Seeds of fuzz_failing_reads: a control block, a medium, ranges to read and an entry name, each
part a 16-bit length and its bytes. One seed per way the medium is met: in memory with whole
failing reads and with short reads, 4 KiB and odd reported blocks, a bad area that runs over the
sub-reads of a region, an image file, a node that does not open and none at all; copies from a
volume, an optical drive and an image, stopped or not.
    fuzz/make_failing_seeds.py <folder>
"""
import os
import random
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rnd = random.Random(11)
medium = bytes(rnd.getrandbits(8) for _ in range(60000))

SHORT, FILE, IMAGE, OPTICAL, NOOPEN, NOSLOT, MISSING, PROGRESS = 1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80


def part(b):
    return struct.pack('<H', len(b)) + b


def control(flags, reported=0, extra=0, bad=(), first=0, count=0, big_sector=False, stop=0,
            start=0, size=0, counter=0, times=1, ident=7):
    c = bytes([flags, reported, extra])
    ranges = list(bad)[:4] + [(0, 0)] * (4 - len(bad))
    for sector, n in ranges:
        c += struct.pack('<HB', sector, n)
    c += struct.pack('<HHB', first, count, (1 if big_sector else 0) | (stop << 4))
    c += struct.pack('<IIBBH', start, size, counter, times, ident)
    assert len(c) == 32
    return c


def reads(*pairs):
    return b''.join(struct.pack('<II', o, n) for o, n in pairs)


def name(text):
    return text.encode('utf-16-le')


seeds = {
    'memory-whole-fails': (control(PROGRESS, 0, 2, [(10, 3), (70, 1), (200, 8)], 0, 300, start=4, size=40000),
                           reads((0, 60000), (1000, 3000), (59000, 40000), (5120, 512)), 'clip.mp4'),
    'memory-short-4k': (control(SHORT | PROGRESS, 3, 1, [(9, 2), (33, 1)], 2, 150, start=0, size=70000),
                        reads((0, 1 << 20), (4095, 9000), (36000, 100)), 'song.wav'),
    'memory-64k-block': (control(SHORT, 7, 4, [(130, 1)], 0, 600, True, start=1, size=3000, times=40),
                         reads((65536, 70000), (12345, 6789)), 'movie.3gp'),
    'memory-odd-block': (control(0, 5, 0, [(1, 1)], 100, 20, start=2, size=1000), reads((0, 4096)), 'a.jpg'),
    # 610 bad sectors in a row, and a lone one past them, inside a region read in sub-reads.
    'memory-bad-area': (control(0, 0, 60, [(1000, 255), (1255, 255), (1510, 100), (3000, 1)], 500, 3000,
                                start=0, size=100),
                        reads((400000, 600000), (1 << 20, 4096)), 'area.mp4'),
    'memory-bad-area-short-4k': (control(SHORT, 3, 60, [(1001, 255), (1256, 255), (1511, 90)], 0, 4000,
                                         start=0, size=100),
                                 reads((500000, 300000)), 'area.wav'),
    'image-file': (control(FILE | PROGRESS, 0, 3, [], 0, 400, start=16, size=20000),
                   reads((0, 60000), (59904, 4096), (511, 2)), 'film.AVI'),
    'image-file-gone': (control(FILE | MISSING, 0, 0, [], 0, 8), reads((0, 512)), 'x.mid'),
    'node-not-open': (control(NOOPEN | OPTICAL, 0, 0, [(5, 2)], start=1, size=9000), b'', 'track.midi'),
    'no-slot': (control(NOSLOT | IMAGE | PROGRESS, 0, 0, [(40, 8)], start=30, size=50000, stop=2),
                reads((0, 512)), 'b/../../c.mpeg'),
    'optical-copy': (control(OPTICAL | PROGRESS, 2, 2, [(300, 4)], start=3, size=90000, counter=255),
                     reads((2048, 8192)), 'disc.wma'),
    'copy-folder-missing': (control(MISSING, 0, 0, [], start=0, size=100), b'', 'gone.mov'),
    'copy-empty-entry': (control(0, 0, 0, [], start=0, size=0), b'', ''),
}
for label, (ctl, ranges, entry_name) in seeds.items():
    with open(os.path.join(out, label), 'wb') as f:
        f.write(part(ctl) + part(medium) + part(ranges) + part(name(entry_name)))
