#!/usr/bin/env python3
"""Seeds of fuzz_bad_areas: a control block, bad ranges and reads, each part a 16-bit length and its
bytes. One seed per way a scan meets a bad area: a range that is one read, one whose edges lie
inside reads (failing whole, with short reads, in whole pages through the cache, read sector by
sector next to its edges), scattered sectors (more than one read's failing reads can settle),
sectors that fail now and then, a medium that fails everywhere, one that goes away, a stop inside
the split, image mode, a caller's handle, 2048-byte sectors, a second pass.
    fuzz/make_badarea_seeds.py <folder>
"""
import base64
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

SHORT, PAGES, IMAGE, HANDLE, OPTICAL, SECOND, RECORD, TRANSIENT = 1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80


def part(b):
    return struct.pack('<H', len(b)) + b


def control(flags, sectors, tail=0, stop=0, gone=0):
    return struct.pack('<BHHHH', flags, sectors, tail, stop, gone).ljust(16, b'\0')


def ranges(*pairs):
    return b''.join(struct.pack('<IH', first, count - 1) for first, count in pairs)


def reads(first, end, step):
    return b''.join(struct.pack('<IH', s, min(step, end - s) - 1) for s in range(first, end, step))


seeds = {
    'one-read': (control(RECORD | SECOND, 16383), ranges((4096, 2048)), reads(0, 16384, 2048)),
    'unaligned': (control(RECORD | SECOND, 16383), ranges((3003, 4002)), reads(0, 16384, 2048)),
    'unaligned-short': (control(RECORD | SHORT, 12000, 300), ranges((5000, 1500)), reads(0, 12001, 2048)),
    'unaligned-pages': (control(RECORD | PAGES | SECOND, 9000), ranges((2051, 1000)), reads(0, 9000, 2048)),
    'pages-single-sectors': (control(RECORD | PAGES | SECOND, 9000), ranges((2051, 1000)),
                             reads(2040, 2060, 1) + reads(3040, 3060, 1)),
    'scattered': (control(RECORD | SECOND, 16383),
                  ranges((100, 1), (1500, 1), (1502, 1), (5000, 1), (9999, 1), (16000, 1)),
                  reads(0, 16384, 2048)),
    'many-scattered': (control(RECORD, 4095),
                       ranges(*[(s, 1) for s in (179, 291, 325, 479, 572, 827, 970, 1017, 1064, 1215, 1384,
                                                 1608, 1614, 1665, 1693, 1785)]),
                       reads(0, 4096, 2048)),
    'transient': (control(RECORD | TRANSIENT | SECOND, 9000), ranges((2051, 1000), (5000, 3)),
                  reads(0, 9000, 2048)),
    'everything': (control(RECORD, 8191), ranges((0, 8192)), reads(0, 8192, 2048)),
    'last-sector': (control(RECORD, 4095), ranges((4095, 1)), reads(0, 4096, 1024)),
    'gone': (control(RECORD, 16383, gone=5), ranges((3003, 4002)), reads(0, 16384, 2048)),
    'stop-inside': (control(RECORD, 16383, stop=3), ranges((3003, 4002)), reads(0, 16384, 2048)),
    'image-small-reads': (control(RECORD | IMAGE | SECOND, 6000), ranges((1000, 700)), reads(960, 1760, 16)),
    'handle': (control(RECORD | HANDLE, 5000), ranges((10, 3), (4000, 900)), reads(0, 5000, 1000)),
    'optical': (control(RECORD | OPTICAL | SECOND, 3000, 1000), ranges((17, 2), (2900, 200)), reads(0, 3002, 512)),
    'not-recording': (control(SHORT, 5000), ranges((777, 77)), reads(0, 5000, 2048)),
}
for name, (c, bad, rd) in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(part(c) + part(bad) + part(rd))

# Found by the entry: a failure that does not come again when a failed span is read again in parts;
# the parts the search had not reached yet must still be read.
found = {
    'failure-gone-in-parts':
        'EADgKCMAAAAAAAAAAAAAAAAADAADCAAA59fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX'
        '19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX19fX'
        '19fX19fXA4gTAAACAB4AAAAAABAAQeAuLAEAAAAAAAAAAAAA/0YAGAP/AAAADAEAAAAAQAAAAAAEOQAA/wcACAAA/wcA'
        'EAAA/wfgBgAYAAD/BwAgAAAnAyM=',
}
for name, data in found.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(base64.b64decode(data))
