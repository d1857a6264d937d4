#!/usr/bin/env python3
"""Seeds of fuzz_drive_records: small disk images with a partition table and an extended chain,
a volume image starting with a boot sector, image files ending with the program's trailer, and
volumes that lost their first boot sector (tests/fixtures/damaged), as they are, in volume images
and in a disk's partitions (one a little shorter than its partition); disks of 4096-byte sectors
and volumes of such sectors on a disk of 512-byte ones.
    fuzz/make_drive_seeds.py <folder>
"""
import os
import struct
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def entry(ptype, start, count):
    return bytes([0, 0, 0, 0, ptype, 0, 0, 0]) + struct.pack('<II', start, count)


def table(entries):
    sector = bytearray(512)
    for i, e in enumerate(entries):
        sector[446 + 16 * i:462 + 16 * i] = e
    sector[510:512] = b'\x55\xaa'
    return sector


def fat_boot(label, total):
    b = bytearray(512)
    b[0:3] = b'\xeb\x3c\x90'
    b[3:11] = b'MSDOS5.0'
    struct.pack_into('<HBHBHHBH', b, 11, 512, 4, 1, 2, 512, total if total < 65536 else 0, 0xF8, 16)
    if total >= 65536:
        struct.pack_into('<I', b, 32, total)
    b[54:62] = label.ljust(8).encode()
    b[510:512] = b'\x55\xaa'
    return b


def ntfs_boot(total):
    b = bytearray(512)
    b[3:11] = b'NTFS    '
    struct.pack_into('<HB', b, 11, 512, 8)
    b[21] = 0xF8
    struct.pack_into('<QQ', b, 40, total, 4)
    b[510:512] = b'\x55\xaa'
    return b


def save(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(bytes(data))


# Primary FAT16 and NTFS volumes, then an extended partition with two logical volumes.
image = bytearray(512 * 64)
image[0:512] = table([entry(6, 2, 8), entry(7, 10, 8), entry(5, 20, 40)])
image[512 * 2:512 * 3] = fat_boot('FAT16', 8)
image[512 * 10:512 * 11] = ntfs_boot(7)
image[512 * 20:512 * 21] = table([entry(11, 2, 6), entry(5, 10, 20)])
image[512 * 30:512 * 31] = table([entry(0x42, 2, 6)])
image[512 * 32:512 * 33] = ntfs_boot(5)
save('mbr-extended', image)

# An extended chain that points back at itself.
looped = bytearray(512 * 4)
looped[0:512] = table([entry(5, 1, 3)])
looped[512:1024] = table([entry(5, 0, 3), entry(1, 1, 1)])
save('mbr-loop', looped)

# Images that start with a boot sector.
save('boot-fat12', fat_boot('FAT12', 2880))
save('boot-ntfs', ntfs_boot(100))
exfat = bytearray(512)
exfat[3:11] = b'EXFAT   '
struct.pack_into('<Q', exfat, 72, 4096)
save('boot-exfat', exfat)

signature = b'MEDIAIMAGEUSINGQUARVELDROMLETPHOTORECOVERY'


def trailer(sectors, kind):
    t = bytearray(512)
    struct.pack_into('<I', t, 0, sectors)
    t[4] = kind
    t[136:136 + len(signature)] = signature
    date = '12/12/2026 14:00'.encode('utf-16-le')
    t[447:447 + len(date)] = date
    return t


# A disk image: the disk's sectors, its detail record and identity, then the trailer.
disk = bytearray(431)
disk[0] = 0x80
struct.pack_into('<QI', disk, 1, 64, 512)
disk[13:13 + 10] = '32.00 KB'.encode('utf-16-le')[:10]
disk[337 + 4:337 + 4 + 10] = b'FUZZ MODEL'
save('disk-image.img', image + disk + trailer(64, 6))

volume = bytearray(404)
volume[1:1 + 8] = 'DATA'.encode('utf-16-le')
struct.pack_into('<QQQ', volume, 277, 0, 1, 1)
save('volume-image.img', fat_boot('FAT16', 8) + volume + trailer(1, 7))
save('optical-image.img', bytes(2048) + trailer(1, 8))

# Volumes that lost their first boot sector (tests/fixtures/damaged): an exFAT volume whose boot
# region survives at 12, and an NTFS volume of 64 sectors that ends with its copy.
damaged = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'fixtures', 'damaged')


def damaged_volume(name):
    packed = open(os.path.join(damaged, name + '.img.qz'), 'rb').read()
    return zlib.decompress(packed[4:])


lost_exfat = damaged_volume('exfat')[:32 * 512]
ntfs_copy = bytearray(damaged_volume('ntfs')[-512:])
struct.pack_into('<Q', ntfs_copy, 40, 63)
lost_ntfs = bytes(63 * 512) + bytes(ntfs_copy)
save('lost-exfat', lost_exfat)


def volume_record(file_system):
    record = bytearray(404)
    record[1:1 + 8] = 'DATA'.encode('utf-16-le')
    name = file_system.encode('utf-16-le')
    record[211:211 + len(name)] = name
    return record


# Volume images of those: their records name no file system, or one the copy does not confirm.
save('volume-lost-exfat.img', lost_exfat + volume_record('RAW') + trailer(32, 7))
save('volume-lost-ntfs.img', lost_ntfs + volume_record('') + trailer(64, 7))
save('volume-named-ntfs.img', lost_ntfs + volume_record('NTFS') + trailer(64, 7))

# A disk whose NTFS-class partitions hold the lost volumes, a FAT boot sector with 32 reserved
# sectors and an exFAT one.
fat32_like = fat_boot('', 8)
struct.pack_into('<H', fat32_like, 14, 32)
exfat_boot = bytearray(512)
exfat_boot[3:11] = b'EXFAT   '
disk_parts = bytearray(512) + lost_exfat + lost_ntfs + fat32_like + exfat_boot
disk_parts[0:512] = table([entry(7, 1, 32), entry(0x42, 33, 64), entry(0x86, 97, 1), entry(0x87, 98, 1)])
save('mbr-lost-boots', disk_parts)

# Images that start with a FAT32 boot sector and with a FAT one without a label.
fat32 = fat_boot('', 70000)
fat32[82:90] = b'FAT32   '
save('boot-fat32', fat32)
save('boot-fat-unlabelled', fat_boot('', 2880))

# A disk of 4096-byte sectors: its table and extended chain count those, and its volumes, made on
# it, have sectors of 4096 bytes and fill their partitions (an exFAT, a FAT32 and a logical NTFS
# volume).
def large(boot, sector_size, sectors):
    b = bytearray(boot)
    if b[3:8] == b'EXFAT':
        b[108] = sector_size.bit_length() - 1
        struct.pack_into('<Q', b, 72, sectors)
    elif b[3:7] == b'NTFS':
        struct.pack_into('<HBB', b, 11, sector_size, 1, 0)
        struct.pack_into('<Q', b, 40, sectors - 1)
    else:
        struct.pack_into('<H', b, 11, sector_size)
        struct.pack_into('<H', b, 19, sectors if sectors < 65536 else 0)
        struct.pack_into('<I', b, 32, 0 if sectors < 65536 else sectors)
    return b


unit = 4096
disk_4k = bytearray(unit * 16)
disk_4k[0:512] = table([entry(7, 2, 2), entry(0x0C, 4, 2), entry(5, 8, 6)])
disk_4k[2 * unit:2 * unit + 512] = large(exfat_boot, unit, 2)
disk_4k[4 * unit:4 * unit + 512] = large(fat32, unit, 2)
disk_4k[8 * unit:8 * unit + 512] = table([entry(7, 1, 2), entry(5, 4, 2)])
disk_4k[9 * unit:9 * unit + 512] = large(ntfs_boot(15), unit, 2)
disk_4k[12 * unit:12 * unit + 512] = table([entry(6, 1, 1)])
disk_4k[13 * unit:13 * unit + 512] = large(fat_boot('FAT16', 8), unit, 1)
save('mbr-4k', disk_4k)

# The same disk with its logical volume the only one that tells the sector size, beside an entry of
# type 07 whose boot sector names nothing and one holding FAT32 from a formatter of its own name.
logical_4k = bytearray(unit * 16)
logical_4k[0:512] = table([entry(5, 2, 4), entry(7, 6, 2), entry(7, 8, 2)])
logical_4k[2 * unit:2 * unit + 512] = table([entry(6, 1, 1)])
logical_4k[3 * unit:3 * unit + 512] = large(fat_boot('FAT16', 8), unit, 1)
other_fat32 = large(fat32, unit, 2)
other_fat32[3:11] = b'mkfs.fat'
logical_4k[8 * unit:8 * unit + 512] = other_fat32
save('mbr-4k-logical', logical_4k)

# The image the program makes of a small disk of 4096-byte sectors (within fuzz_image_trailer's
# length): its table, an exFAT volume at the disk's sector 1, the record and the trailer.
small_4k = bytearray(unit + 512)
small_4k[0:512] = table([entry(7, 1, 1)])
small_4k[unit:unit + 512] = large(exfat_boot, unit, 1)
save('disk-image-4k.img', small_4k + disk + trailer(len(small_4k) // 512, 10))

# A disk of 4096-byte sectors whose third entry, counted in 512-byte sectors, lands on the second's
# boot sector (its own place lies past the input's end).
other_boot_4k = bytearray(unit * 4)
other_boot_4k[0:512] = table([entry(7, 1, 1), entry(7, 2, 2), entry(7, 16, 1)])
other_boot_4k[unit:unit + 512] = large(exfat_boot, unit, 1)
other_boot_4k[2 * unit:2 * unit + 512] = large(ntfs_boot(1), unit, 2)
save('mbr-4k-entry-on-other-boot', other_boot_4k)

# A disk of 4096-byte sectors whose first primary and first logical volume lost their boot sectors:
# the second logical volume tells the sector size, and the first logical one keeps its FAT32 copy
# (at its sector 6, with one FAT at its sector 8 whose root cluster is in use).
chain_4k = bytearray(unit * 16)
chain_4k[0:512] = table([entry(7, 1, 1), entry(5, 2, 14)])
chain_4k[2 * unit:2 * unit + 512] = table([entry(7, 1, 20), entry(5, 11, 3)])
fat32_copy_4k = bytearray(512)
fat32_copy_4k[0:3] = b'\xeb\x58\x90'
fat32_copy_4k[3:11] = b'mkfs.fat'
struct.pack_into('<HBHB', fat32_copy_4k, 11, unit, 1, 8, 1)
struct.pack_into('<BHHHII', fat32_copy_4k, 21, 0xF8, 0, 32, 8, 0, 20)
struct.pack_into('<IHHI', fat32_copy_4k, 36, 1, 0, 0, 2)
fat32_copy_4k[82:90] = b'FAT32   '
fat32_copy_4k[510:512] = b'\x55\xaa'
chain_4k[9 * unit:9 * unit + 512] = fat32_copy_4k
chain_4k[11 * unit:11 * unit + 12] = b'\xf8\xff\xff\x0f\xff\xff\xff\x0f\xff\xff\xff\x0f'
chain_4k[13 * unit:13 * unit + 512] = table([entry(7, 1, 1)])
chain_4k[14 * unit:14 * unit + 512] = large(exfat_boot, unit, 1)
save('mbr-4k-chain-lost', chain_4k)

# Linux's type and Windows' recovery type on a disk of 4096-byte sectors: an exFAT and an NTFS
# volume, and a Linux volume whose boot sector names nothing.
linux_4k = bytearray(unit * 8)
linux_4k[0:512] = table([entry(0x83, 1, 1), entry(0x27, 2, 2), entry(0x83, 4, 4)])
linux_4k[unit:unit + 512] = large(exfat_boot, unit, 1)
linux_4k[2 * unit:2 * unit + 512] = large(ntfs_boot(1), unit, 2)
save('mbr-4k-linux-types', linux_4k)

# An entry of type 07 whose first boot sector is lost and whose FAT32 copy (sector 6) is left.
fat32_copy = bytearray(512)
fat32_copy[0:3] = b'\xeb\x58\x90'
fat32_copy[3:11] = b'mkfs.fat'
struct.pack_into('<HBHB', fat32_copy, 11, 512, 4, 32, 2)
struct.pack_into('<BHHHII', fat32_copy, 21, 0xF8, 0, 32, 8, 0, 70000)
struct.pack_into('<IHHI', fat32_copy, 36, 140, 0, 0, 2)
fat32_copy[82:90] = b'FAT32   '
fat32_copy[510:512] = b'\x55\xaa'
lost_07 = bytearray(512 * 32)
lost_07[0:512] = table([entry(7, 8, 70000)])
lost_07[14 * 512:15 * 512] = fat32_copy
save('mbr-07-fat32-copy', lost_07)

# Partitions longer and shorter than their volumes on a disk of 4096-byte sectors: an exFAT volume of
# one sector in an entry of three, a FAT32 one of two in an entry of one.
grown_4k = bytearray(unit * 8)
grown_4k[0:512] = table([entry(7, 1, 3), entry(0x0C, 4, 1)])
grown_4k[unit:unit + 512] = large(exfat_boot, unit, 1)
grown_4k[4 * unit:4 * unit + 512] = large(fat32, unit, 2)
save('mbr-4k-grown', grown_4k)

# A disk of 512-byte sectors with NTFS volumes of 4096-byte sectors: the first entry, read in
# 4096-byte sectors, starts where the second does in 512-byte ones.
on_other_start = bytearray(512 * 40)
on_other_start[0:512] = table([entry(7, 4, 8), entry(7, 32, 8)])
on_other_start[4 * 512:5 * 512] = large(ntfs_boot(1), unit, 1)
on_other_start[32 * 512:33 * 512] = large(ntfs_boot(1), unit, 1)
save('mbr-4k-volumes-on-512', on_other_start)

# An NTFS volume formatted three sectors shorter than its partition that lost its boot sector: its
# copy (with the MFT's first records at 32 of the damaged volume) lies before the partition's end.
ntfs_mft = bytearray(damaged_volume('ntfs')[:63 * 512]) + ntfs_copy
shorter = bytearray(512) + ntfs_mft + bytes(3 * 512)
shorter[0:512] = table([entry(7, 1, 67)])
save('mbr-ntfs-shorter-lost', shorter)

# The same NTFS volume in a partition exactly a sixteenth longer (64 sectors in 68): its copy lies
# one sector before the partition's last sixteenth.
sixteenth = bytearray(512) + ntfs_mft + bytes(4 * 512)
sixteenth[0:512] = table([entry(7, 1, 68)])
save('mbr-ntfs-sixteenth-shorter-lost', sixteenth)

# A disk of 4096-byte sectors whose FAT16 volume's place, counted in 512-byte sectors, is where a
# Linux entry starts: the volume is too long for the Linux entry.
on_linux_4k = bytearray(unit * 4)
on_linux_4k[0:512] = table([entry(0x0E, 1, 3), entry(0x83, 8, 2)])
on_linux_4k[unit:unit + 512] = large(fat_boot('FAT16', 8), unit, 3)
save('mbr-4k-on-linux-start', on_linux_4k)

# A disk of 4096-byte sectors whose volumes start at eight times each other's, each as long as its
# partition, the third lost (past the input's end): each boot sector fits either reading.
chain_8x = bytearray(unit * 9)
chain_8x[0:512] = table([entry(7, 1, 7), entry(0x0C, 8, 56), entry(7, 64, 448)])
chain_8x[unit:unit + 512] = large(exfat_boot, unit, 7)
chain_8x[8 * unit:8 * unit + 512] = large(fat32, unit, 56)
save('mbr-4k-eight-times-chain', chain_8x)

# A disk of 512-byte sectors whose NTFS volume of 4096-byte sectors is too long for the first entry,
# which read in 4096-byte sectors starts where the volume does.
too_long = bytearray(512 * 40)
too_long[0:512] = table([entry(7, 4, 2), entry(7, 32, 64)])
too_long[32 * 512:33 * 512] = large(ntfs_boot(1), unit, 8)
save('mbr-4k-volume-too-long-for-entry', too_long)

# A disk of 512-byte sectors whose second FAT16 volume starts at eight times the first's start.
fat_8x = bytearray(512 * 24)
fat_8x[0:512] = table([entry(6, 2, 14), entry(6, 16, 8)])
fat_8x[2 * 512:3 * 512] = fat_boot('FAT16', 14)
fat_8x[16 * 512:17 * 512] = fat_boot('FAT16', 8)
save('mbr-fat16-at-eight-times', fat_8x)

# A disk of 512-byte sectors whose FAT16 lost its boot sector, beside an NTFS of 4096-byte sectors at
# eight times its start: read in 4096-byte sectors, the NTFS entry lies past the input's end.
fat_lost_8x = bytearray(512 * 24)
fat_lost_8x[0:512] = table([entry(6, 2, 14), entry(7, 16, 8)])
fat_lost_8x[16 * 512:17 * 512] = large(ntfs_boot(1), unit, 1)
save('mbr-fat16-lost-ntfs4k-at-eight-times', fat_lost_8x)

# The same with a FAT of 4096-byte sectors that keeps its FAT (F8 FF FF) after its lost boot sector,
# and the NTFS entry read in 4096-byte sectors on the input.
fat_left_8x = bytearray(512 * 128)
fat_left_8x[0:512] = table([entry(6, 2, 8), entry(7, 16, 8)])
fat_left_8x[10 * 512:10 * 512 + 3] = b'\xf8\xff\xff'
fat_left_8x[16 * 512:17 * 512] = large(ntfs_boot(1), unit, 1)
save('mbr-fat4k-lost-fat-left-ntfs4k', fat_left_8x)
