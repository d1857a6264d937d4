#!/usr/bin/env python3
"""Seeds of fuzz_bad_areas: a control block, bad shapes and reads, each part a 16-bit length and its
bytes. One seed per way a scan meets bad sectors: a range that is one read, ranges whose edges lie
inside reads (failing whole, with short reads, in whole pages through the cache, read sector by
sector next to their edges), an area over a read's end (its far edge found past it, at the read's
end, at the medium's end), an area whose middle reads, scattered sectors and 4 KiB blocks (more than
one read's failing reads can settle), failures that come and go, a medium that fails everywhere, one
that goes away and a stop (also inside the far-edge search), image mode, a caller's handle, a block
device, 2048-byte sectors, a second pass in reads of another size; and the search alone over the
same shapes. The inputs of regressions/fuzz_bad_areas are copied in.
    fuzz/make_badarea_seeds.py <folder>
"""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

# Control byte 0.
SHORT, PAGES, IMAGE, HANDLE, OPTICAL, SECOND, RECORD, FLAKY = 1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80
# Control byte 9.
ALONE, BLOCKDEV, FAIL_FIRST, FAR, FIRST_CACHED, QUIET, ON_FAILING, EVERY = 1, 2, 4, 8, 0x10, 0x20, 0x40, 0x80
# Kinds of bad shapes.
RANGE, SECTORS, BLOCKS, WHOLE, AREA_AND_LONE = 0, 1, 2, 3, 4
# The lone sector of AREA_AND_LONE (in its spacing byte, after the shift of 64 << (spacing % 8)).
LONE_BESIDE, LONE_PAGE, LONE_ONCE = 0x20, 0x10, 0x40


def part(b):
    return struct.pack('<H', len(b)) + b


def control(flags, sectors, tail=0, stop=0, gone=0, more=0, flaky=0, chunk=0, limit=0):
    """`sectors` of the medium; `chunk` > 1 reads the second pass in reads of that many sectors."""
    return struct.pack('<BHHHHBBHH', flags, sectors - 1, tail, stop, gone, more, flaky,
                       chunk - 1 if chunk else 0, limit).ljust(16, b'\0')


def bad(*shapes):
    """(kind, first, count[, spacing]): a range of `count` sectors, or `count` sectors or 4 KiB
    blocks at most `spacing` apart (in sectors or blocks), or the whole medium, or an area of
    `count` sectors and a lone one past it (its spacing byte as it is, see AREA_AND_LONE)."""
    out = b''
    for shape in shapes:
        kind, first, count = shape[:3]
        spacing = shape[3] if len(shape) > 3 else 1
        out += struct.pack('<BIHB', kind, first, count - 1, spacing if kind == AREA_AND_LONE else spacing - 1)
    return out


def ranges(*pairs):
    return bad(*[(RANGE, first, count) for first, count in pairs])


def reads(first, end, step):
    return b''.join(struct.pack('<IH', s, min(step, end - s) - 1) for s in range(first, end, step))


def read(first, count):
    return struct.pack('<IH', first, count - 1)


seeds = {
    # Through the sector layer.
    'one-read': (control(RECORD | SECOND, 16384), ranges((4096, 2048)), reads(0, 16384, 2048)),
    'unaligned': (control(RECORD | SECOND, 16384, chunk=8), ranges((3003, 4002)), reads(0, 16384, 2048)),
    'unaligned-short': (control(RECORD | SHORT, 12001, 300), ranges((5000, 1500)), reads(0, 12002, 2048)),
    'unaligned-pages': (control(RECORD | PAGES | SECOND, 9000, chunk=64), ranges((2051, 1000)),
                        reads(0, 9000, 2048)),
    'pages-single-sectors': (control(RECORD | PAGES | SECOND, 9000), ranges((2051, 1000)),
                             reads(2040, 2060, 1) + reads(3040, 3060, 1)),
    'block-device': (control(RECORD | SECOND, 9000, more=BLOCKDEV), ranges((2051, 1000)),
                     reads(0, 9000, 2048)),
    # An area over the read's end: its far edge found past it, at the read's end exactly, or the
    # read's last sector readable.
    'area-past-read': (control(RECORD, 4096), ranges((900, 2000)), read(0, 1024) + read(1024, 2048)),
    'area-ends-with-read': (control(RECORD, 4096), ranges((900, 124)), read(0, 1024) + read(1024, 64)),
    'area-before-read-end': (control(RECORD, 4096), ranges((900, 110)), read(0, 1024)),
    'area-to-medium-end': (control(RECORD | SECOND, 16384), ranges((10000, 6384)), reads(8192, 12288, 2048)),
    # The middle of an area reads: two bad ranges, the sectors between them searched part by part.
    # Two areas in one read: the far-edge search of the second meets the read's last sector, which
    # the first one's search read.
    'two-areas-read-end': (control(RECORD, 4096), ranges((10, 290), (340, 20)), read(0, 400)),
    'area-middle-reads': (control(RECORD, 4096), ranges((100, 10), (140, 10)), read(0, 2048)),
    'area-middle-blocks': (control(RECORD, 4096), ranges((96, 40), (600, 40)), read(0, 2048)),
    # A read that starts at a bad sector at a 4 KiB block's start takes the block for bad, and with
    # it the rest of the block past the range's end.
    'block-tail': (control(RECORD | SECOND, 8192), ranges((3003, 4002)), read(7000, 8) + read(6992, 24)),
    'scattered': (control(RECORD | SECOND, 16384),
                  ranges((100, 1), (1500, 1), (1502, 1), (5000, 1), (9999, 1), (16000, 1)),
                  reads(0, 16384, 2048)),
    # More bad sectors in one read than its failing reads settle: the rest is unsettled, and read
    # again by the second pass.
    'budget-spent': (control(RECORD | SECOND, 4096), bad((SECTORS, 10, 150, 3)), read(0, 2048)),
    'budget-spent-blocks': (control(RECORD | SECOND, 8192, chunk=512), bad((BLOCKS, 0, 100, 3)),
                            reads(0, 8192, 2048)),
    'scattered-blocks': (control(RECORD | SHORT | SECOND, 16384), bad((BLOCKS, 40, 30, 60)),
                         reads(0, 16384, 2048)),
    'groups': (control(RECORD | SECOND, 8192, chunk=8),
               bad((SECTORS, 1000, 3, 10), (SECTORS, 3000, 3, 10), (SECTORS, 5000, 3, 10)),
               reads(0, 8192, 2048)),
    'flaky': (control(RECORD | FLAKY | SECOND, 9000, flaky=1), ranges((2051, 1000), (5000, 3)),
              reads(0, 9000, 2048)),
    # A failure that does not come again: the failed read's parts read.
    'failure-once': (control(RECORD | FLAKY | SECOND, 9000, more=FAIL_FIRST), ranges((2051, 1000), (5000, 3)),
                     reads(0, 9000, 2048)),
    'failure-twice-short': (control(RECORD | FLAKY | SHORT, 9000, more=FAIL_FIRST, flaky=1),
                            bad((SECTORS, 100, 40, 9)), reads(0, 9000, 1024)),
    'everything': (control(RECORD, 8192), bad((WHOLE, 0, 1)), reads(0, 8192, 2048)),
    'last-sector': (control(RECORD, 4096), ranges((4095, 1)), reads(0, 4096, 1024)),
    'gone': (control(RECORD, 16384, gone=5), ranges((3003, 4002)), reads(0, 16384, 2048)),
    'stop-inside': (control(RECORD, 16384, stop=3), ranges((3003, 4002)), reads(0, 16384, 2048)),
    # A stop, or the medium going away, while the far edge of an area is looked for.
    'image-small-reads': (control(RECORD | IMAGE | SECOND, 6000, chunk=100), ranges((1000, 700)),
                          reads(960, 1760, 16)),
    'handle': (control(RECORD | HANDLE, 5000), ranges((10, 3), (4000, 900)), reads(0, 5000, 1000)),
    'optical': (control(RECORD | OPTICAL | SECOND, 3000, 1000), ranges((17, 2), (2900, 200)),
                reads(0, 3002, 512)),
    'optical-pages': (control(RECORD | OPTICAL | PAGES | SHORT, 3000), ranges((1001, 300)),
                      reads(0, 3000, 256)),
    'loop-cut-short': (control(RECORD | SECOND, 5000, more=QUIET), ranges((1500, 20), (3000, 1)),
                       reads(0, 5000, 1000)),
    'not-recording': (control(SHORT, 5000), ranges((777, 77)), reads(0, 5000, 2048)),
    # The search alone.
    'alone-unaligned': (control(RECORD, 16384, more=ALONE | FAR, limit=0xFFFF), ranges((3003, 4002)),
                        reads(0, 16384, 2048)),
    'alone-near-limit': (control(RECORD, 4096, more=ALONE | FAR, limit=100), ranges((1000, 2000)),
                         read(0, 1024)),
    'alone-through-cache': (control(RECORD | PAGES | SHORT, 9000, more=ALONE | FIRST_CACHED),
                            ranges((2051, 1000)), reads(0, 9000, 2048)),
    'alone-short': (control(RECORD | SHORT, 4096, more=ALONE | FAR, limit=0xFFFF), ranges((1000, 50)),
                    reads(0, 4096, 2048)),
    'alone-middle-reads': (control(RECORD, 4096, more=ALONE | FAR, limit=0xFFFF),
                           ranges((100, 10), (140, 10)), read(0, 2048)),
    'alone-budget': (control(RECORD | SECOND, 4096, more=ALONE), bad((SECTORS, 10, 150, 3)), read(0, 2048)),
    'alone-whole-part': (control(RECORD, 4096, more=ALONE), ranges((13, 1)), read(8, 6) + read(40, 1)),
    'alone-stop': (control(RECORD, 16384, stop=9, more=ALONE | FAR, limit=0xFFFF), ranges((3003, 8002)),
                   reads(2048, 16384, 2048)),
    'alone-gone': (control(RECORD, 16384, gone=9, more=ALONE | FAR, limit=0xFFFF), ranges((3003, 8002)),
                   reads(2048, 16384, 2048)),
    # A disk that drops off after its third failing read.
    'gone-after-failing': (control(RECORD | SECOND, 9000, gone=3, more=ON_FAILING),
                           ranges((2051, 1000), (5000, 3)), reads(0, 9000, 2048)),
    'alone-flaky': (control(RECORD | FLAKY, 9000, more=ALONE | FAIL_FIRST | FAR, limit=0xFFFF),
                    ranges((2051, 1000), (5000, 3)), reads(0, 9000, 2048)),
    'alone-optical': (control(RECORD | OPTICAL, 3000, 1000, more=ALONE | FAR, limit=0xFFFF),
                      ranges((17, 2), (1000, 900)), reads(0, 3001, 512)),
    # Bad sectors past an area where the search for its far edge looks: a lone page, a lone sector
    # beside where it looks, a sector that fails only its first read; and two areas 3 MiB apart.
    'area-and-lone-page': (control(RECORD | SECOND, 16384), bad((AREA_AND_LONE, 2048, 2000, 6 | LONE_PAGE)),
                           reads(0, 16384, 2048)),
    'area-and-lone-sector': (control(RECORD | SECOND, 16384),
                             bad((AREA_AND_LONE, 2051, 3000, 5 | LONE_BESIDE)), reads(0, 16384, 1536)),
    'area-and-flaky-sector': (control(RECORD | SECOND, 16384), bad((AREA_AND_LONE, 2048, 2000, 6 | LONE_ONCE)),
                              reads(0, 16384, 2048)),
    'two-areas-apart': (control(RECORD | SECOND, 16384), ranges((1000, 3000), (10144, 1000)),
                        reads(0, 16384, 2048)),
    'alone-area-and-lone-page': (control(RECORD, 16384, more=ALONE | FAR, limit=0xFFFF),
                                 bad((AREA_AND_LONE, 2048, 2000, 6 | LONE_PAGE)), reads(0, 16384, 2048)),
    # Single bad sectors close together, more than one read's failing reads would settle, and every
    # other sector of a stretch.
    'dense-sectors': (control(RECORD | SECOND, 8192), bad(*[(RANGE, 2113 + 25 * i, 1) for i in range(15)]) +
                      bad(*[(SECTORS, 2513, 60, 25)]), reads(0, 8192, 2048)),
    'every-other-sector': (control(RECORD | SECOND, 8192), bad((SECTORS, 2048, 255, 2)) + bad((SECTORS, 2560, 255, 2)),
                           reads(0, 8192, 2048)),
    # A save's search: every sector read, an area from its edges in and its inside block by block.
    'alone-every-sector': (control(RECORD, 8192, more=ALONE | EVERY), ranges((3003, 1002), (5000, 3)),
                           reads(2048, 8192, 2048)),
    'alone-every-sector-dense': (control(RECORD, 8192, more=ALONE | EVERY), bad((SECTORS, 2113, 80, 25)),
                                 read(2048, 2048)),
    # A 32 KiB area of whole blocks under a save's read and a scan's: the fourth bad block, which
    # makes the run an area, goes with its first sector as the three before it.
    'alone-every-sector-blocks': (control(RECORD, 8192, more=ALONE | EVERY), ranges((4096, 64)),
                                  read(3000, 2048)),
    'blocks-area-then-save': (control(RECORD | SECOND, 8192, more=ALONE | EVERY), ranges((4096, 64)),
                              read(4096, 256) + read(3000, 2048)),
    # Areas that start a few sectors into a block and end a few sectors into one (the second: in the
    # block that makes the run an area), under a save's search and a scan's: the readable sectors
    # past the last bad one in that block are read, not given up with its first sector.
    'alone-every-sector-area-ends-in-block': (control(RECORD, 8192, more=ALONE | EVERY),
                                              ranges((2563, 63), (4096, 26)), read(2000, 1200) + read(4000, 200)),
    'area-ends-in-block': (control(RECORD | SECOND, 8192, chunk=8), ranges((2563, 63), (4096, 26)),
                           reads(0, 8192, 128)),
    # Failures that do not come again: the inside of an area read block by block holds sectors its
    # edges' search delivered.
    'alone-every-sector-once': (control(RECORD | FLAKY | SECOND, 9000, more=ALONE | EVERY | FAIL_FIRST | FAR,
                                        limit=1536), ranges((2051, 1000)), reads(0, 9000, 2048) * 2),
}
# A stop, or the medium going away, at each step of the search for an area's far edge, counted in
# failing reads: the failed read of sectors 2048-4095 (1), the part at 3001 (2), sectors 3003-3006
# one at a time (3-6: the area), then the far edge: sectors 3070, 3198, 3454 and 3966 (7-10), the
# read's end 4095 and 4096 (11, 12), 6144 and 10240 (13, 14; 16383 reads), narrowing (15-18), read
# back one at a time (19), the area's middle (20). The medium goes away after the read before.
for k in range(9, 21):
    for kind, halt in (('stop', dict(stop=k)), ('gone', dict(gone=k - 1))):
        seeds['%s-far-edge-%d' % (kind, k)] = (control(RECORD, 16384, more=ON_FAILING, **halt),
                                              ranges((3003, 8002)), reads(2048, 16384, 2048))
        if k in (11, 15, 19):
            seeds['alone-%s-far-edge-%d' % (kind, k)] = (
                control(RECORD, 16384, more=ALONE | FAR | ON_FAILING, limit=0xFFFF, **halt),
                ranges((3003, 8002)), reads(2048, 16384, 2048))

for name, (c, b, rd) in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(part(c) + part(b) + part(rd))

# Inputs a run once failed on, as they were found.
kept = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'regressions', 'fuzz_bad_areas')
for name in sorted(os.listdir(kept)) if os.path.isdir(kept) else []:
    with open(os.path.join(kept, name), 'rb') as f, open(os.path.join(out, name), 'wb') as o:
        o.write(f.read())
