#!/usr/bin/env python3
"""Seeds of fuzz_scan_info: small scan-information files of a raw disk scan and of FAT, exFAT and
NTFS volume images, each with a few entries (one NTFS file also under several names); and files of
the damaged FAT32, exFAT and NTFS test volumes whose state is their boot sector's geometry, that
boot sector ending the file (the entry compares the last sector with the restored state), once as it
is and once formatted otherwise; and files that keep the scanned medium's serial and fingerprint
(a serial alone, samples whose reads failed).
    fuzz/make_scaninfo_seeds.py <folder>
"""
import os
import struct
import sys
import zlib

from scaninfo_layout import drive, header

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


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
fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'fixtures', 'damaged')


def volume(name):
    packed = open(os.path.join(fixtures, name + '.img.qz'), 'rb').read()
    return zlib.decompress(packed[4:])


def other(boot, at):
    """The boot sector with one geometry field changed, as after formatting again."""
    b = bytearray(boot)
    b[at] = b[at] * 2 if b[at] else 1
    return bytes(b)


# FAT32: the copy at 6; the state is its geometry and the first table.
v = volume('fat32')
boot = v[6 * 512:7 * 512]
spc, reserved = boot[13], struct.unpack_from('<H', boot, 14)[0]
spf, total = struct.unpack_from('<I', boot, 36)[0], len(v) // 512
clusters = (total - reserved - 2 * spf) // spc + 2
table = v[reserved * 512:(reserved + spf) * 512]
state = struct.pack('<Q', total) + struct.pack('<IBBI', spf, 2, 0, clusters) + table + \
    struct.pack('<BIIB', spc, 0, reserved, 0)
body = header() + drive(7, 2, 0x0C, 0, total) + state + fs_entries(1)
seeds['fat32-boot-agrees.DAT'] = body + boot
seeds['fat32-boot-differs.DAT'] = body + other(boot, 13)

# exFAT: the backup boot region at 12; the state holds its table.
v = volume('exfat')
boot = v[12 * 512:13 * 512]
length, = struct.unpack_from('<Q', boot, 72)
fat_offset, fat_length, heap, count, root = struct.unpack_from('<IIIII', boot, 80)
state = struct.pack('<Q', length) + struct.pack('<IIBBIIII', 1 << boot[109], (count + 7) // 8, 7, 0, fat_length,
                                                  root, fat_offset, count)
state += v[fat_offset * 512:(fat_offset + fat_length) * 512] + b'\x00'
body = header() + drive(9, 3, 7, 63, length) + state + fs_entries(0)
seeds['exfat-boot-agrees.DAT'] = body + boot
seeds['exfat-boot-differs.DAT'] = body + other(boot, 109)

# NTFS: the copy in the last sector; the MFT's first run from record 0 of the volume.
v = volume('ntfs')
boot = v[-512:]
spc, total = boot[13], len(v) // 512
mft, mirror = struct.unpack_from('<QQ', boot, 48)
runs = struct.pack('<IIIBB', 0, 16, mft, 2, ord('S'))
state = struct.pack('<Q', total) + struct.pack('<HHQQIIHIB', spc, mft * spc, mft * spc, mirror * spc, 1, 14, 0, 0,
                                               1) + runs + b'\x00'
body = header() + drive(7, 4, 7, 0, total) + state + fs_entries(5)
seeds['ntfs-boot-agrees.DAT'] = body + boot
seeds['ntfs-boot-differs.DAT'] = body + other(boot, 13)

# Disks whose identity the save asks the system for: removable disks told and not told.
seeds['removable-told.DAT'] = header() + drive(4, number=0x80) + struct.pack('<I', len(raw)) + b''.join(raw)
seeds['removable-silent.DAT'] = header() + drive(4, number=0x81) + struct.pack('<I', 0)
# A volume read without a boot sector: the sector scan's state.
seeds['fat-noboot.DAT'] = header() + drive(7, 2, 6) + struct.pack('<Q', 2048) + \
    struct.pack('<IBBI', 0, 0, 2, 0) + struct.pack('<BIIB', 0, 0, 0, 1) + fs_entries(1)
seeds['ntfs-map.DAT'] = header() + drive(7, 4, 7) + struct.pack('<Q', 2048) + \
    struct.pack('<HHQQIIHIB', 8, 0, 0, 0, 0, 0, 16, 2, 0) + \
    struct.pack('<QIIH', 64, 16, 0, 0) + struct.pack('<QIIH', 66, 17, 0, 0) + b'\x01' + fs_entries(5)
# FAT on an optical drive, its size given in bytes only.
optical = bytearray(drive(5, 2, 4, 0, 0))
struct.pack_into('<Q', optical, 1295 + 203, 2048 * 512)
seeds['fat-optical.DAT'] = header() + bytes(optical) + fat[8:] + fs_entries(1)
# exFAT read without a boot sector: no cluster size, no table.
seeds['exfat-noboot.DAT'] = header() + drive(7, 3, 7) + struct.pack('<Q', 2048) + \
    struct.pack('<IIBBIIII', 0, 0, 7, 2, 0, 0, 0, 0) + b'\x01' + fs_entries(0)
# A FAT table of 2 MiB sectors' worth: the file passes the writer's 1 MiB buffer.
big = bytes([0xF8, 0xFF, 0xFF, 0xFF]) + bytes(2050 * 512 - 4)
seeds['fat-large-table.DAT'] = header() + drive(7, 2, 6, 0, 65536) + struct.pack('<Q', 65536) + \
    struct.pack('<IBBI', 2050, 1, 0, 60000) + big + struct.pack('<BIIB', 1, 32, 1, 0) + fs_entries(1)
# Files a restore refuses: a range that runs past the last sector number (the volume starts at 63),
# a FAT system area larger than the range.
wrap = struct.pack('<Q', 0xFFFFFFFFFFFFFFF0)
seeds['exfat-range-wraps.DAT'] = seeds['exfat-nofat.DAT'][:1921] + wrap + seeds['exfat-nofat.DAT'][1929:]
seeds['ntfs-range-wraps.DAT'] = seeds['ntfs.DAT'][:1921] + wrap + seeds['ntfs.DAT'][1929:]
seeds['fat-system-past-range.DAT'] = header() + drive(7, 2, 6) + struct.pack('<Q', 40) + \
    struct.pack('<IBBI', 2, 0, 0, 30) + fat_table + struct.pack('<BIIB', 1, 32, 8, 0) + fs_entries(1)
# Files cut short: in the header, inside each kind of block, inside an entry; a date of 32 bytes
# without its zero.
seeds['cut-header.DAT'] = header()[:120]
seeds['fat-cut-block.DAT'] = seeds['fat-image.DAT'][:1921 + 8 + 6]
seeds['exfat-cut-block.DAT'] = seeds['exfat.DAT'][:1921 + 8 + 20]
seeds['ntfs-cut-runs.DAT'] = seeds['ntfs.DAT'][:1921 + 8 + 35 + 20]
seeds['raw-long-date.DAT'] = header() + drive(6) + struct.pack('<I', 1) + \
    entry(40, 2, 0x20, '40.JPEG', 40, 5000, b'2026121304564720261213045647XXXX', 1)


def keep_identity(record, serial=None, samples=(), reads_failed=False):
    """The record with what the scan learned of its medium: the volume serial (volume kinds) and the
    fingerprint's samples (sector, sector count, hash) in the detail record its kind leaves zero,
    with the flag of sample reads that failed after them."""
    d = bytearray(record)
    kind = d[5]
    if serial is not None:
        d[1295 + 303] = len(serial)
        d[1295 + 304:1295 + 304 + len(serial)] = serial
    at = 1295 if kind in (0, 4, 6, 10) else 958
    d[at] = len(samples)
    for i, (sector, count, digest) in enumerate(samples):
        struct.pack_into('<QBQ', d, at + 1 + 17 * i, sector, count, digest)
    d[at + 52] = 1 if reads_failed else 0
    return bytes(d)


# Files that keep the scanned medium's serial and fingerprint: a raw disk scan (its samples at its
# finds), a FAT volume (serial and samples), and the FAT32 volume whose boot sector ends the file.
samples = ((40, 8, 0x0123456789ABCDEF), (1000, 1, 0xFEDCBA9876543210), (5, 3, 0))
seeds['raw-disk-identity.DAT'] = header() + keep_identity(drive(6), samples=samples) + \
    struct.pack('<I', len(raw)) + b''.join(raw)
seeds['fat-live-identity.DAT'] = header() + keep_identity(drive(1, 2, 6), b'\x4D\x3C\x2B\x1A', samples[:2]) + \
    fat[8:] + fs_entries(1)
fat32 = seeds['fat32-boot-agrees.DAT']
seeds['fat32-boot-identity.DAT'] = fat32[:160] + keep_identity(fat32[160:1921], fat32[-512 + 0x43:-512 + 0x47],
                                                               samples[1:]) + fat32[1921:]
# A serial alone (the boot sector's, then another), and a scan whose sample reads failed: with and
# without a serial, with the samples it took before.
boot_serial = fat32[-512 + 0x43:-512 + 0x47]
seeds['fat32-boot-serial-only.DAT'] = fat32[:160] + keep_identity(fat32[160:1921], boot_serial) + fat32[1921:]
seeds['fat32-boot-serial-other.DAT'] = fat32[:160] + keep_identity(fat32[160:1921], b'\x03\x00\xCC\xCC') + \
    fat32[1921:]
seeds['fat32-boot-unsampled.DAT'] = fat32[:160] + keep_identity(fat32[160:1921], reads_failed=True) + fat32[1921:]
seeds['fat32-boot-serial-unsampled.DAT'] = fat32[:160] + \
    keep_identity(fat32[160:1921], boot_serial, samples[:1], reads_failed=True) + fat32[1921:]


# One file under several names (NTFS hard links): as the save writes it, each name after its
# folder, and as earlier versions did, the last name in its first name's place before its folder;
# an id that is both a folder's and a file's.
def links(ordered):
    e = [entry(5, 0, 0x10, ''), entry(10, 5, 0x10, 'DCIM', 5), entry(11, 10, 0x20, 'IMG_0001.JPG', 6, 4096),
         entry(11, 10, 0x20, 'IMG_0001 again.JPG', 6, 4096)]
    other = [entry(12, 5, 0x10, 'Other', 7), entry(11, 12, 0x20, 'link.jpg', 6, 4096)]
    e += other if ordered else other[::-1]
    e += [entry(13, 5, 0x10, 'same id'), entry(13, 5, 0x20, 'same id.jpg', 6, 10)]
    return struct.pack('<I', len(e)) + b''.join(e)


seeds['ntfs-hardlinks.DAT'] = header() + drive(9, 4, 7, 63) + ntfs + links(True)
seeds['ntfs-hardlinks-earlier.DAT'] = header() + drive(9, 4, 7, 63) + ntfs + links(False)
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
