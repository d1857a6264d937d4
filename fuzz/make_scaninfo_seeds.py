#!/usr/bin/env python3
"""Seeds of fuzz_scan_info: small scan-information files of a raw disk scan and of FAT, exFAT and
NTFS volume images, each with a few entries.
    fuzz/make_scaninfo_seeds.py <folder>
"""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def header():
    h = bytearray(160)
    h[0:25] = b'dromletphoto_scaninfofile'
    h[32:68] = b'Quarvel Dromlet Photo Recovery Scans'
    h[96:96 + 46] = '2026/12/13 Sun 04:56:47'.encode('utf-16-le')
    return bytes(h)


def drive(kind, family=0, ptype=0, start=0, total=2048):
    d = bytearray(1761)
    d[5] = kind
    path = '/media/card.img'.encode('utf-16-le')
    d[10:10 + len(path)] = path
    name = 'Camera card'.encode('utf-16-le')
    d[530:530 + len(name)] = name
    d[914:921] = b'1.00 MB'
    struct.pack_into('<III', d, 946, len(path), len(name), 0)
    if kind in (1, 5, 7, 9):
        v = 1295
        struct.pack_into('<Q', d, v + 203, total * 512)
        d[v + 276] = 0x81
        struct.pack_into('<QQQ', d, v + 277, start, total, start + total)
        d[v + 301] = ptype
        d[v + 302] = family
    else:
        struct.pack_into('<Q', d, 958 + 1, total)
        d[1699:1711] = b'WDC WD10EZEX'
        d[1740:1748] = b'WD-12345'
    return bytes(d)


def entry(ident, parent, attributes, name, start=0, size=0, date=b'', category=0, deleted=0):
    r = struct.pack('<QQQQII', start, size, 0, 0, 0, 0) + struct.pack('<IIII', 0x5A21, 0x5A20, 0x7C00, 0x7B00)
    r += struct.pack('<QQ', parent, ident) + bytes([3, attributes, category, deleted, 0, 0, 0]) + bytes(4)
    n = name.encode('utf-16-le')
    r += struct.pack('<I', len(n)) + n + struct.pack('<I', len(date)) + date
    return r


def fs_entries(root):
    e = [entry(root, 0, 0x10, ''), entry(10, root, 0x10, 'DCIM', 5), entry(11, 10, 0x20, 'IMG_0001.JPG', 6, 4096),
         entry(12, root, 0x20, 'deleted.png', 9, 700, deleted=1), entry(13, root, 0, 'no attributes.jpg', 12, 100)]
    return struct.pack('<I', len(e)) + b''.join(e)


fat_table = bytes([0xF8, 0xFF, 0xFF]) + bytes(512 * 2 - 3)
fat = struct.pack('<Q', 2048) + struct.pack('<IBBI', 2, 0, 0, 600) + fat_table + struct.pack('<BIIB', 1, 32, 1, 0)
exfat = struct.pack('<Q', 2048) + struct.pack('<IIBBIIII', 8, 256, 7, 0, 1, 4, 128, 250) + bytes(512) + b'\x00'
exfat_nofat = struct.pack('<Q', 2048) + struct.pack('<IIBBIIII', 8, 256, 7, 2, 1, 4, 128, 250) + b'\x00'
runs = struct.pack('<IIIBB', 0, 16, 64, 1, ord('S')) + struct.pack('<IIIBB', 0, 8, 0xF0, 1, ord('M'))
ntfs = struct.pack('<Q', 2048) + struct.pack('<HHQQIIHIB', 8, 512, 512, 16, 2, 28, 0, 0, 1) + runs + b'\x00'

raw = [entry(2, 0, 0x10, 'Root'), entry(0x7FFFF8C8, 2, 0x10, 'Photos', category=1),
       entry(100, 0x7FFFF8C8, 0x10, 'JPEG', category=1),
       entry(40, 100, 0x20, '40.JPEG', 40, 5000, b'20261213045647\x00', 1)]

seeds = {
    'raw-disk.DAT': header() + drive(6) + struct.pack('<I', len(raw)) + b''.join(raw),
    'fat-image.DAT': header() + drive(7, 2, 6) + fat + fs_entries(1),
    'fat-live.DAT': header() + drive(1, 2, 6) + fat[8:] + fs_entries(1),
    'exfat.DAT': header() + drive(7, 3, 7) + exfat + fs_entries(0),
    'exfat-nofat.DAT': header() + drive(9, 3, 7, 63) + exfat_nofat + fs_entries(0),
    'ntfs.DAT': header() + drive(9, 4, 7, 63) + ntfs + fs_entries(5),
    'header-only.DAT': header() + drive(6),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
