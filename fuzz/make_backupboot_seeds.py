#!/usr/bin/env python3
"""Seeds of fuzz_backup_boot: the start of each volume of tests/fixtures/damaged (its copies at 6
and 12 included) and a short volume that ends with the NTFS copy, each also with its copy intact
in front and with the copy cut short (the exFAT one also inside its boot sector, and with fields
its rules refuse).
    fuzz/make_backupboot_seeds.py <folder>
"""
import os
import struct
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'fixtures', 'damaged')


def volume(name):
    packed = open(os.path.join(fixtures, name + '.img.qz'), 'rb').read()
    return zlib.decompress(packed[4:])


def write(name, data):
    open(os.path.join(out, name), 'wb').write(data)


exfat = volume('exfat')[:32 * 512]
fat32 = volume('fat32')[:16 * 512]
ntfs = volume('ntfs')
# An NTFS volume of 64 sectors that ends with its copy; the copy's count says 63.
copy = bytearray(ntfs[-512:])
struct.pack_into('<Q', copy, 40, 63)
small_ntfs = bytes(63 * 512) + bytes(copy)

for name, data in (('exfat', exfat), ('fat32', fat32), ('ntfs', small_ntfs)):
    write(name, data)
    write(name + '-short', data[:-300])
# The exFAT copy with one field each that the boot rules refuse: no clusters, 64 MiB clusters, no
# FAT, a FAT at 0, the cluster heap past the volume's end, more clusters than fit.
for name, offset, fmt, value in (('no-clusters', 92, '<I', 0), ('cluster-shift', 109, '<B', 17),
                                 ('no-fat', 84, '<I', 0), ('no-fat-offset', 80, '<I', 0),
                                 ('heap-outside', 88, '<I', 0xFFFFFFF0),
                                 ('too-many-clusters', 92, '<I', 0xFFFFFFF0)):
    refused = bytearray(exfat)
    struct.pack_into(fmt, refused, 12 * 512 + offset, value)
    write('exfat-' + name, refused)
# The exFAT copy cut inside its boot sector.
write('exfat-cut-in-copy', exfat[:12 * 512 + 300])
write('exfat-intact', exfat[12 * 512:24 * 512] + exfat[12 * 512:])
write('fat32-intact', fat32[6 * 512:7 * 512] + fat32[512:])
write('ntfs-intact', bytes(copy) + small_ntfs[512:])
