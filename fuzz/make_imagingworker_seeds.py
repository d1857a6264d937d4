#!/usr/bin/env python3
"""Seeds of fuzz_imaging_worker: a control block and the medium's bad shapes, each part a 16-bit length and
its bytes. One seed per way an imaging meets its medium: clean, a bad area over the sub-reads (read
again in the second pass), stops in the area's search, past it and in the second pass, the medium
going away, short reads over 4 KiB blocks, sectors that fail only their first reads, the medium read
whole before (as a scan, as a preview), an optical drive, a volume, the worker's own thread, failed
writes in each stage, the medium's end inside the region, an image file as the medium, and each
refusal before the copy.
    fuzz/make_imagingworker_seeds.py <folder>
"""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

SHORT, OPTICAL, VOLUME, THREADED, COUNT_FAILING, FILE, FAST_CLOCK = 1, 2, 4, 8, 0x10, 0x20, 0x40
READ_BEFORE = 0x80
AS_SCAN, AS_PREVIEW = 0, 1
(NONE, STOPPED_BEFORE, MISSING_FOLDER, OVER_SOURCE, NO_SLOT, OPEN_REFUSED, NOT_IMAGEABLE, BACKWARD, HUGE,
 NO_DESTINATION) = range(10)
LONG, SHORT_RANGE, FLAKY, SCATTERED = 0, 1, 2, 3
REPORTED = {512: 0, 1024: 1, 2048: 2, 4096: 3, 520: 5, 8192: 6, 65536: 7}


def part(b):
    return struct.pack('<H', len(b)) + b


def control(flags=0, reported=512, sectors=4096, extra=0, first=0, count=None, stop=0, gone=0,
            fail_stage=0, eio=False, fail_after=0, refusal=NONE, flaky_reads=1, before=AS_SCAN):
    count = sectors if count is None else count
    c = bytes([flags, REPORTED[reported]]) + struct.pack('<HB', sectors, extra)
    c += struct.pack('<HHHB', first, count, stop, 0) + struct.pack('<H', gone)
    c += bytes([fail_stage | (4 if eio else 0)]) + struct.pack('<I', fail_after)
    c += bytes([refusal, flaky_reads - 1, before])
    c += bytes(32 - len(c))
    assert len(c) == 32
    return c


def shapes(*items):
    """(kind, first sector, count[, stride]) each."""
    b = b''
    for item in items:
        kind, first, n = item[:3]
        stride = item[3] if len(item) > 3 else 0
        b += struct.pack('<BIB', kind | (stride << 2), first, n)
    return b


# A bad area of 4,080 sectors from sector 1900: over the edges of three sub-reads.
AREA = shapes((LONG, 1900, 255))
seeds = {
    'clean': (control(), b''),
    'area': (control(sectors=8192), AREA),
    'area-stop-in-search': (control(COUNT_FAILING, sectors=8192, stop=10), AREA),
    'area-stop-past-it': (control(sectors=8192, stop=120), AREA),
    'area-stop-in-second-pass': (control(sectors=8192, stop=300), AREA),
    'area-stop-late-second-pass': (control(COUNT_FAILING, sectors=8192, stop=2000), AREA),
    'stop-before-area': (control(sectors=8192, stop=2), AREA),
    'area-gone-in-search': (control(COUNT_FAILING, sectors=8192, gone=6), AREA),
    'area-gone-in-second-pass': (control(sectors=8192, gone=200), AREA),
    'gone-at-once': (control(gone=1), b''),
    'short-4k-scattered': (control(SHORT, 4096, sectors=8192),
                           shapes((SCATTERED, 100, 40, 5), (SHORT_RANGE, 3000, 9), (SHORT_RANGE, 4095, 3))),
    'flaky': (control(sectors=6000, flaky_reads=2),
              shapes((FLAKY, 500, 30), (FLAKY, 2040, 20), (SHORT_RANGE, 2060, 4))),
    'optical-area': (control(OPTICAL, 2048, sectors=8192, count=2000), shapes((LONG, 4000, 80))),
    'volume-block-8k': (control(VOLUME | SHORT, 8192, sectors=9000, first=100, count=8000),
                        shapes((SHORT_RANGE, 2500, 1), (LONG, 6000, 20))),
    'threaded-area-stop': (control(THREADED, sectors=8192, stop=150), AREA),
    # The medium read whole before (a scan, a preview): what failed then is not asked again.
    'scattered-after-scan': (control(READ_BEFORE, sectors=8192), shapes((SCATTERED, 2113, 80, 15))),
    'area-after-scan': (control(READ_BEFORE, sectors=8192), AREA),
    'area-after-preview': (control(READ_BEFORE, sectors=8192, before=AS_PREVIEW), AREA),
    'flaky-after-scan-4k': (control(READ_BEFORE | SHORT, 4096, sectors=6000, flaky_reads=2),
                            shapes((FLAKY, 500, 30), (SHORT_RANGE, 2060, 4), (SCATTERED, 3000, 20, 3))),
    'write-fails-in-copy': (control(sectors=8192, fail_stage=1, fail_after=3 << 20), b''),
    # Bad sectors at the start of 4 KiB blocks: the rest of each block is read in the second pass.
    'write-fails-in-second-pass': (control(sectors=8192, fail_stage=2, fail_after=1024, eio=True),
                                   shapes((SCATTERED, 1000, 30, 14))),
    # Steps of three sectors span the sub-reads: a stop in the search of the next sub-read comes
    # inside a step.
    'steps-of-three-stop-in-search': (control(COUNT_FAILING, sectors=8192, count=15000, stop=2),
                                      shapes((SHORT_RANGE, 2050, 1))),
    'write-fails-in-tail': (control(fail_stage=3, fail_after=100), b''),
    'end-inside-region': (control(sectors=3000, extra=37, first=2000, count=1500),
                          shapes((SHORT_RANGE, 2990, 4))),
    'all-unreadable': (control(sectors=2048), shapes((LONG, 0, 128))),
    'odd-reported-fast-clock': (control(FAST_CLOCK, 520, sectors=5000), shapes((LONG, 1000, 60))),
    'big-unit': (control(0, 65536, sectors=10000), shapes((SHORT_RANGE, 3333, 1))),
    'file-medium': (control(FILE, sectors=5000, extra=9), b''),
    'file-over-source': (control(FILE, sectors=100, refusal=OVER_SOURCE), b''),
    'stopped-before': (control(refusal=STOPPED_BEFORE), b''),
    'missing-folder': (control(refusal=MISSING_FOLDER), b''),
    'no-slot': (control(refusal=NO_SLOT), b''),
    'open-refused': (control(refusal=OPEN_REFUSED), b''),
    'not-imageable': (control(refusal=NOT_IMAGEABLE), b''),
    'backward-range': (control(refusal=BACKWARD), b''),
    'huge-range': (control(OPTICAL, refusal=HUGE), b''),
    'no-destination': (control(refusal=NO_DESTINATION), b''),
}
for label, (ctl, bad) in seeds.items():
    with open(os.path.join(out, label), 'wb') as f:
        f.write(part(ctl) + part(bad))
