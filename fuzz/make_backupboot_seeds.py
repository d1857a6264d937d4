#!/usr/bin/env python3
"""Seeds of fuzz_backup_boot: the start of each volume of tests/fixtures/damaged (its copies at 6
and 12 included) and a short volume that ends with the NTFS copy, each also with its copy intact
in front and with the copy cut short (the exFAT one also inside its boot sector, and with fields
its rules refuse); and volumes whose copies' places (FATs, root folder, MFT) lie in the input, as
kept and with those places holding other bytes; and the starts of volumes of 4096-byte sectors
(tests/fixtures/sectors) and one that ends with its NTFS copy of such sectors; NTFS volumes formatted
shorter than their partitions, their copies a few sectors before the end.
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

# Volumes whose copy describes what lies in the first 64 KiB. FAT32: the first FAT at 32; its
# second, with the FAT size made 40, at 72 (the first one's start repeated there), also both
# beginning F0, and with the first FAT zeroed as a copy of an earlier format finds it.
full32 = bytearray(volume('fat32')[:128 * 512])
write('fat32-first-fat', bytes(full32[:-8]))
near = bytearray(full32)
struct.pack_into('<I', near, 6 * 512 + 36, 40)
near[72 * 512:73 * 512] = near[32 * 512:33 * 512]
write('fat32-near-fats', bytes(near[:-8]))
alike = bytearray(near)
alike[32 * 512] = alike[72 * 512] = 0xF0
write('fat32-fats-f0', bytes(alike[:-8]))
stale = bytearray(near)
stale[32 * 512:33 * 512] = bytes(512)
write('fat32-earlier-format', bytes(stale[:-8]))
# exFAT of a heap at 40 (tests/fixtures/layouts): FAT at 24, root folder at 64.
packed = open(os.path.join(fixtures, '..', 'layouts', 'exfat-b2k.img.qz'), 'rb').read()
b2k = zlib.decompress(packed[4:])[:128 * 512]
write('exfat-near', b2k[:-8])
write('exfat-root-gone', b2k[:64 * 512] + bytes(512) + b2k[65 * 512:-8])
# NTFS: the MFT's first records at 32 of a volume of 63 sectors whose last one is the copy.
ntfs_mft = bytes(ntfs[:63 * 512]) + bytes(copy)
write('ntfs-mft', ntfs_mft)
write('ntfs-mft-gone', ntfs_mft[:32 * 512] + bytes(512) + ntfs_mft[33 * 512:])
# The same volume formatted shorter than its partition: 4 sectors follow its copy (the last 8 bytes,
# the control, ask for the last 5 sectors to be searched).
write('ntfs-mft-shorter', ntfs_mft + bytes(4 * 512 - 8) + struct.pack('<Q', 5 << 16))

# Volumes of 4096-byte sectors, formatted on a disk of such sectors: the first 64 KiB of a FAT32
# volume (its copy at 6) and of an exFAT one (its boot region, then the start of its copy at 12),
# and a volume of 16 such sectors that ends with its NTFS copy, whose count says 15.
sectors = os.path.join(fixtures, '..', 'sectors')


def disk_4k(name):
    packed = open(os.path.join(sectors, name + '.img.qz'), 'rb').read()
    return zlib.decompress(packed[4:])


unit = 4096
write('fat32-4k', disk_4k('disk-4k')[4352 * unit:4352 * unit + 16 * unit - 8])
chain = disk_4k('disk-4k-logical-chain')
write('exfat-4k', chain[256 * unit:256 * unit + 16 * unit - 8])
copy_4k = bytearray(chain[(1536 + 4095) * unit:(1536 + 4096) * unit])
struct.pack_into('<Q', copy_4k, 40, 15)
write('ntfs-4k-end', bytes(15 * unit) + bytes(copy_4k))
# and one whose copy lies a sector before the end of 17 such sectors.
write('ntfs-4k-shorter', bytes(15 * unit) + bytes(copy_4k) + bytes(unit))
