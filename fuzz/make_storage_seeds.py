#!/usr/bin/env python3
"""Seeds of fuzz_same_storage: made-up /sys and mountinfo trees where the destination's file system
sits on a partition, on a device-mapper device over a partition, on a loop device over an image,
or behind a mount of a file system without a block device; and partner-key INI files. "@DEV@"
stands for the device number of the tree's own file system and "@ROOT@" for its root (the entry
puts both in). Parts as in fuzz/InputParts.h.
    fuzz/make_storage_seeds.py <folder>
"""
import os
import struct
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def part(p):
    return struct.pack('<H', len(p)) + p


def file(path, data, offset=0):
    return part(path.encode()) + part(b'\0' + struct.pack('<I', offset)) + part(data)


def folder(path):
    return part(path.encode()) + part(b'\x01') + part(b'')


def link(path, target):
    return part(path.encode()) + part(b'\x02') + part(target.encode())


def head(source, walked, destination, key=b'HKEY_LOCAL_MACHINE\\Software\\Maker\\Product', name=b'Version'):
    return part(source) + part(walked) + part(destination) + part(key) + part(name)


def device(number, partition=False, backing=None, slaves=()):
    """sys/dev/block/<number> as a folder, its whole disk's number in the folder above."""
    base = 'sys/dev/block/' + number
    tree = file(base + '/dev', number.encode() + b'\n')
    if partition:
        tree += file(base + '/partition', b'1\n')
    if backing:
        tree += file(base + '/loop/backing_file', backing.encode() + b'\n')
    for slave in slaves:
        tree += file(base + '/slaves/' + slave + '/dev', slave.replace('_', ':').encode() + b'\n')
    return tree


ini = file('config/Maker/Product.ini', b'[General]\nLauncherExeName=Launcher.exe\nVersion=2.1\n')
mount_dm = ('36 25 @DEV@ / @ROOT@ rw,relatime shared:1 - ext4 /dev/dm-0 rw\n'
            '37 25 0:99 / /elsewhere rw - tmpfs tmpfs rw\n').encode()

seeds = {
    # The tree's own device is a partition whose disk is the source.
    'partition': head(b'dev:8:0', b'@DEV@', b'dest/inner') + ini + device('@DEV@', partition=True)
    + file('sys/dev/block/dev', b'8:0\n') + folder('dest/inner'),
    # A mount without a block device: mountinfo names dm-0, which lies over sda1.
    'mapper': head(b'dev:8:1', b'253:0', b'dest') + ini + file('mountinfo', mount_dm)
    + file('sys/class/block/dm-0/dev', b'253:0\n') + device('253:0', slaves=('8_1',))
    + device('8:1', partition=True) + file('sys/dev/block/dev', b'8:0\n'),
    # A loop device over an image file in the tree.
    'loop': head(b'file:@ROOT@/disk.img', b'7:0', b'dest') + file('disk.img', b'\0' * 512)
    + file('mountinfo', b'40 25 @DEV@ / @ROOT@ rw - ext4 /dev/loop0 rw\n')
    + file('sys/class/block/loop0/dev', b'7:0\n') + device('7:0', backing='@ROOT@/disk.img')
    + device('@DEV@', backing='@ROOT@/disk.img'),
    # A chain of slaves that loops back on itself.
    'cycle': head(b'dev:9:9', b'253:1', b'') + device('253:1', slaves=('253_2',))
    + device('253:2', slaves=('253_1', '9_9')) + device('9:9'),
    # Keys that try to leave the configuration folder, and a file that is no INI.
    'climb': head(b'', b'', b'dest', b'HKEY_LOCAL_MACHINE\\Software\\..\\..\\etc', b'x') + ini,
    # A mountinfo whose table lies past a hole of 500 MiB (read up to its bound only).
    'far-mountinfo': head(b'dev:8:1', b'253:0', b'dest') + file('mountinfo', mount_dm, 0x1E1E1E00)
    + file('sys/class/block/dm-0/dev', b'253:0\n') + device('253:0', slaves=('8_1',)),
    # The walked device mounted twice, below the destination and at the root, once from a source
    # the tree has no number for; other mounts beside it.
    'mounts': head(b'dev:253:0', b'@DEV@', b'dest') + file('mountinfo', (
        '30 1 @DEV@ / / rw - ext4 /dev/dm-0 rw\n'
        '31 30 @DEV@ / @ROOT@ rw - ext4 /dev/sdz9 rw\n'
        '32 30 @DEV@ / @ROOT@/dest rw - ext4 overlay rw\n'
        '33 30 @DEV@ / /elsewhere rw - ext4 /dev/sda1 rw\n'
        '34 30 0:5 / @ROOT@ rw - tmpfs tmpfs rw\n').encode())
    + file('sys/class/block/dm-0/dev', b'253:0\n') + device('253:0') + folder('dest'),
    'binary-ini': head(b'dev:1:1', b'', b'', b'Software\\Maker\\Product', b'General/Version')
    + file('config/Maker/Product.ini', bytes(range(256)) * 4),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
