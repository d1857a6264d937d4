#!/usr/bin/env python3
"""Seeds of fuzz_live_drives: made-up machines (sysfs, device nodes, mountinfo, udev data) whose
nodes hold small FAT volumes made by mkfs.fat, boot sectors and partition tables. Each file of a
tree is three parts (see fuzz/InputParts.h): its path, its kind and offset, its bytes. A node's
bytes are cut after their last non-zero byte; one zero byte at the node's end gives it its size,
so the rest is a hole.
    fuzz/make_machine_seeds.py <folder>
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def part(p):
    return struct.pack('<H', len(p)) + p


def file(path, data, offset=0):
    return part(path.encode()) + part(bytes([0]) + struct.pack('<I', offset)) + part(data)


def folder(path):
    return part(path.encode()) + part(b'\x01') + part(b'')


def link(path, target):
    return part(path.encode()) + part(b'\x02') + part(target.encode())


def text(path, value):
    return file(path, value.encode() + b'\n')


def node(name, data, size):
    data = data.rstrip(b'\0')
    records = b''
    for at in range(0, len(data), 60000):
        records += file('dev/' + name, data[at:at + 60000], at)
    return records + file('dev/' + name, b'\0', size - 1)


def fat_volume(kib, fat_bits):
    with tempfile.TemporaryDirectory() as work:
        img = os.path.join(work, 'v.img')
        subprocess.run(['mkfs.fat', '-C', '-F', str(fat_bits), '-s', '1', '-n', 'FUZZ VOL', img, str(kib)], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return open(img, 'rb').read()


def table(entries):
    sector = bytearray(512)
    for i, (ptype, start, count) in enumerate(entries):
        sector[446 + 16 * i:462 + 16 * i] = bytes([0, 0, 0, 0, ptype, 0, 0, 0]) + struct.pack('<II', start, count)
    sector[510:512] = b'\x55\xaa'
    return bytes(sector)


def ntfs_boot():
    b = bytearray(512)
    b[3:11] = b'NTFS    '
    struct.pack_into('<HB', b, 11, 512, 8)
    struct.pack_into('<QQ', b, 40, 2047, 4)
    b[510:512] = b'\x55\xaa'
    return bytes(b)


def exfat_boot(shift):
    b = bytearray(512)
    b[3:11] = b'EXFAT   '
    struct.pack_into('<Q', b, 72, 4096)
    b[108] = shift
    b[510:512] = b'\x55\xaa'
    return bytes(b)


def disk(name, sectors, removable=False, dev=None):
    r = text(f'sys/block/{name}/size', str(sectors)) + text(f'sys/block/{name}/removable', '1' if removable else '0')
    if dev:
        r += text(f'sys/block/{name}/dev', dev)
    return r


def partition(disk_name, name, number, start, size, dev=None):
    d = f'sys/block/{disk_name}/{name}'
    r = text(d + '/partition', str(number)) + text(d + '/start', str(start)) + text(d + '/size', str(size))
    if dev:
        r += text(d + '/dev', dev)
    return r


def save(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


fat12 = fat_volume(1024, 12)
fat16 = fat_volume(4096, 16)

# Fixed disks with partitions, an extended container, a partition held by device-mapper, a loop
# device with a file system on the whole disk, udev identity texts, a SCSI serial page, a
# temperature, an optical drive and mounts with escaped names and a mount point that is gone.
machine = (
    disk('sda', 8192, dev='8:0') + text('sys/block/sda/queue/logical_block_size', '512') +
    folder('sys/block/sda/device') +
    text('sys/block/sda/device/hwmon/hwmon0/temp1_input', '41000') +
    text('udev/data/b8:0', 'E:ID_MODEL_ENC=Fuzz\\x20Disk\\x20Model\\x20\\x20\nE:ID_SERIAL_SHORT=SN-0001\n'
                           'E:ID_REVISION=1.0\nE:ID_MODEL=Fuzz_Disk\n') +
    node('sda', table([(6, 2048, 2048), (5, 4096, 2), (11, 6400, 1024)]), 8192 * 512) +
    partition('sda', 'sda1', 1, 2048, 2048, '8:1') + node('sda1', fat16, len(fat16)) +
    partition('sda', 'sda2', 2, 4096, 2, '8:2') +
    partition('sda', 'sda5', 5, 4160, 2048, '8:5') + node('sda5', ntfs_boot(), 2048 * 512) +
    partition('sda', 'sda3', 3, 6400, 1024, '8:3') + folder('sys/block/sda/sda3/holders/dm-0') +
    disk('dm-0', 1024, dev='253:0') + folder('sys/block/dm-0/slaves/sda3') + node('dm-0', fat12, 1024 * 512) +
    disk('nvme0n1', 4096, dev='259:0') + folder('sys/block/nvme0n1/device') +
    file('sys/block/nvme0n1/device/vpd_pg80', b'\x00\x80\x00\x0c  NVME-SER-9') +
    text('sys/block/nvme0n1/device/firmware_rev', 'FW1') +
    text('sys/block/nvme0n1/device/model', 'Fuzz NVMe') +
    node('nvme0n1', fat12, 4096 * 512) +
    disk('loop0', 2048, dev='7:0') + text('sys/block/loop0/loop/backing_file', '/srv/card.img') +
    node('loop0', fat16, len(fat16)) +
    disk('loop1', 2048, dev='7:1') +
    disk('sr0', 8, True, '11:0') + node('sr0', b'\1' * 2048, 8 * 512) +
    text('mountinfo', '36 35 8:1 / /media/my\\040card rw,noatime shared:1 - vfat /dev/sda1 rw\n'
                      '37 35 8:5 / /quarvel/gone rw master:2 - ntfs3 /dev/sda5 rw\n'
                      '38 35 7:0 / /mnt\\04 rw - vfat /dev/loop0 rw\n1 0 0:5 / /dev rw - devtmpfs udev rw\n'))
save('fixed-disks', machine)

# An exFAT volume that lost its first boot sector; the copy of its boot region at 12 survives.
damaged = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'fixtures', 'damaged')
lost_exfat = zlib.decompress(open(os.path.join(damaged, 'exfat.img.qz'), 'rb').read()[4:])[:32 * 512]

# Removable media: a card whose partition node holds no file system (its type comes from the card's
# partition table), a stick with an exFAT boot sector on the whole disk reached through a link whose
# path names USB, an empty card slot, a unit whose node cannot be probed (udev's probe answers) and
# a card reader (its model a word after a letter) whose partitions hold no file system or one that
# lost its boot sector.
removable = (
    disk('mmcblk0', 4096, True, '179:0') + node('mmcblk0', table([(12, 8, 4088)]), 4096 * 512) +
    partition('mmcblk0', 'mmcblk0p1', 1, 8, 4088, '179:1') + node('mmcblk0p1', b'\xf6' * 512, 4088 * 512) +
    folder('sys/usbbus/port1/sdb') + link('sys/block/sdb', 'usbbus/port1/sdb') +
    disk('sdb', 8192, dev='8:16') + node('sdb', exfat_boot(9), 8192 * 512) +
    text('udev/data/b8:16', 'E:ID_MODEL_ENC=USB\\x20Stick\nE:ID_SERIAL_SHORT=0123456789ABCDEF0123456789\n') +
    disk('sdc', 0, True, '8:32') +
    disk('sdd', 2048, True, '8:48') + folder('dev/sdd') +
    text('udev/data/b8:48', 'E:ID_FS_TYPE=vfat\nE:ID_FS_VERSION=FAT32\nE:ID_FS_LABEL_ENC=MY\\x20CARD\n') +
    disk('sde', 4096, True, '8:64') + node('sde', table([(7, 1, 100), (0x42, 101, 100), (1, 201, 100),
                                                          (4, 301, 100)]), 4096 * 512) +
    partition('sde', 'sde1', 1, 1, 100, '8:65') + node('sde1', exfat_boot(12)[:3] + b'RAW', 100 * 512) +
    partition('sde', 'sde2', 2, 101, 100, '8:66') + node('sde2', lost_exfat, 100 * 512) +
    partition('sde', 'sde3', 3, 201, 100, '8:67') + node('sde3', b'\xf6' * 512, 100 * 512) +
    partition('sde', 'sde4', 4, 301, 100, '8:68') + node('sde4', b'\xf6' * 512, 100 * 512) +
    folder('sys/block/sde/device') + text('sys/block/sde/device/model', 'X Card Reader') +
    text('mountinfo', '40 1 8:65 / / rw - vfat /dev/sde1 rw\n'))
save('removable-disks', removable)

# A card of 4096-byte sectors: its table counts those, its partitions' sysfs starts 512-byte ones.
save('removable-4k', disk('sdf', 8 + 2 * 400, True, '8:80') +
     text('sys/block/sdf/queue/logical_block_size', '4096') + node('sdf', table([(0x0E, 1, 50), (0x0C, 51, 50)]), (8 + 2 * 400) * 512) +
     partition('sdf', 'sdf1', 1, 8, 400, '8:81') + node('sdf1', b'\xf6' * 512, 400 * 512) +
     partition('sdf', 'sdf2', 2, 408, 400, '8:82') + node('sdf2', b'\xf6' * 512, 400 * 512))

# Many disks: numbers stop at 24 and letters at Z.
many = b''
for i in range(30):
    name = 'sd' + ('a' if i < 26 else 'b') + chr(ord('a') + i % 26) if i >= 26 else 'sd' + chr(ord('a') + i)
    many += disk(name, 64, i % 2 == 1, f'8:{16 * i}') + partition(name, name + '1', 1, 1, 63, f'8:{16 * i + 1}')
    many += node(name + '1', fat12[:512], 63 * 512)
save('many-disks', many)
