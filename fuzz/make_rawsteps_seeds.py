#!/usr/bin/env python3
"""Seeds of fuzz_raw_steps: a 32-byte control block, then a camera raw. The raws are the DNG and
MRW fixtures and a small NEF built here (IFD0 with a SubIFD and the EXIF IFD, a maker note with
its own TIFF header, Quality "RAW" and a preview IFD), each once with an empty control block and
once with the preview-only flag and the fields that name the steps' places filled in.

    fuzz/make_rawsteps_seeds.py <folder>
"""
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "seeds-rawsteps"
os.makedirs(out, exist_ok=True)
here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, '..', 'tests', 'fixtures')


def control(flags=0, fields=(0,) * 7):
    return struct.pack('<B3x7I', flags, *fields)


def ifd(entries, next_ifd=0):
    data = struct.pack('<H', len(entries))
    for tag, typ, count, value in entries:
        data += struct.pack('<HHII', tag, typ, count, value)
    return data + struct.pack('<I', next_ifd)


def nef():
    f = bytearray(4096)
    f[0:8] = b'II*\0' + struct.pack('<I', 8)
    # IFD0 @8: Make, SubIFDs (one, the raw IFD @600), EXIF @300.
    f[8:8 + 2 + 3 * 12 + 4] = ifd([(271, 2, 6, 200), (330, 4, 1, 600), (34665, 4, 1, 300)])
    f[200:206] = b'NIKON\0'
    # EXIF @300: the maker note @400.
    f[300:300 + 2 + 12 + 4] = ifd([(37500, 7, 200, 400)])
    # Maker note @400: "Nikon\0\2\x10\0\0", TIFF header @410, its IFD @418 (offsets from 410).
    f[400:410] = b'Nikon\0\x02\x10\0\0'
    f[410:418] = b'II*\0' + struct.pack('<I', 8)
    f[418:418 + 2 + 2 * 12 + 4] = ifd([(4, 2, 8, 100), (17, 4, 1, 120)])
    f[510:513] = b'RAW'
    # Preview IFD @530 (410 + 120): the JPEG @3000, 200 bytes.
    f[530:530 + 2 + 2 * 12 + 4] = ifd([(513, 4, 1, 3000 - 410), (514, 4, 1, 200)])
    # Raw IFD @600: size, one strip @1000 of 2000 bytes.
    f[600:600 + 2 + 4 * 12 + 4] = ifd([(256, 4, 1, 64), (257, 4, 1, 48), (273, 4, 1, 1000), (279, 4, 1, 2000)])
    f[3000:3002] = b'\xff\xd8'
    f[3198:3200] = b'\xff\xd9'
    return bytes(f)


raws = {'nikon.nef': nef()}
for folder, names in (('rawtiff', ('canon-le.dng', 'canon-be.dng')), ('cameraraw', ('minolta.mrw',))):
    for name in names:
        with open(os.path.join(fixtures, folder, name), 'rb') as f:
            raws[name] = f.read()

for name, data in raws.items():
    with open(os.path.join(out, name + '.plain'), 'wb') as f:
        f.write(control() + data)
    # Preview only, with the NEF places written out (EXIF, preview IFD, raw IFD).
    with open(os.path.join(out, name + '.places'), 'wb') as f:
        f.write(control(1 | 8, (0, 0, 0, 300, 530, 600, 0)) + data)
