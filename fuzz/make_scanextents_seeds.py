#!/usr/bin/env python3
"""Seeds of fuzz_scan_extents: scan-information files that carry the volume their entries lie in.
The entry reads its source medium from the input's own bytes, so each file is the scan file (the
layout of make_scaninfo_seeds.py) padded to a sector, then the volume from that sector on; the
drive record places the volume there.
- NTFS: a volume of 1040 KiB made with mkntfs and written through ntfs-3g (root and FUSE; left out
  where it cannot mount): plain files in fragments, a file with a hole, a resident one, a folder
  marked compressed (units that compress, are holes or do not compress), a raw-camera file that
  carries pictures, deleted files. Entries name their MFT records by number (the state holds the
  MFT's runs) or by sector (the state holds a record map), and a carved file and one placed on the
  device without a boot sector.
- FAT12: a volume made with mkfs.fat and mtools with the same raw-camera file, a photo and a
  deleted photo; entries also name a first cluster outside the data area, a size past the preview
  bound and pictures at given offsets.
- A raw disk scan: a raw-camera file and a photo on the disk, found as carved photos with their
  pictures, and one whose start lies near the top of the sector range.
    fuzz/make_scanextents_seeds.py <folder>
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

from scaninfo_layout import drive, header

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, '..', 'tests', 'fixtures')
nrw = open(os.path.join(fixtures, 'rawtiff', 'nikon.nrw'), 'rb').read()
sunset = open(os.path.join(fixtures, 'fat', 'sunset.jpg'), 'rb').read()
beach = open(os.path.join(fixtures, 'fat', 'beach.jpg'), 'rb').read()
# The scan file ends before this sector; the volume starts there.
VOLUME_SECTOR = 16


def entry(ident, parent, attributes, name, start=0, size=0, deleted=0, carved=0, date=b'', pictures=(0, 0, 0, 0),
          category=0):
    o1, l1, o2, l2 = pictures
    r = struct.pack('<QQQQII', start, size, o1, o2, l1, l2) + struct.pack('<IIII', 0x5A21, 0x5A20, 0x7C00, 0x7B00)
    r += struct.pack('<QQ', parent, ident) + bytes([3, attributes, category, deleted, carved, 0, 0]) + bytes(4)
    n = name.encode('utf-16-le')
    r += struct.pack('<I', len(n)) + n + struct.pack('<I', len(date)) + date
    return r


def entries(items):
    return struct.pack('<I', len(items)) + b''.join(items)


def with_volume(scan, volume):
    """The scan file, zeros up to the volume's sector, the volume."""
    limit = VOLUME_SECTOR * 512
    assert len(scan) <= limit, len(scan)
    return scan + bytes(limit - len(scan)) + volume


def write(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


def fixed(record):
    """An MFT record with its fix-ups applied (the last two bytes of each sector restored)."""
    r = bytearray(record)
    usa, count = struct.unpack_from('<HH', r, 4)
    for i in range(1, count):
        at = i * 512 - 2
        if at + 2 <= len(r):
            r[at:at + 2] = r[usa + 2 * i:usa + 2 * i + 2]
    return bytes(r)


def attributes(record):
    at = struct.unpack_from('<H', record, 0x14)[0]
    while at + 16 <= len(record):
        kind, length = struct.unpack_from('<II', record, at)
        if kind == 0xFFFFFFFF or length == 0 or at + length > len(record):
            return
        yield kind, record[at:at + length]
        at += length


def runs_of(attribute):
    """(length, offset field, offset width) of a non-resident attribute's run list."""
    at = struct.unpack_from('<H', attribute, 0x20)[0]
    runs = []
    while at < len(attribute) and attribute[at]:
        head = attribute[at]
        nl, no = head & 15, head >> 4
        length = int.from_bytes(attribute[at + 1:at + 1 + nl], 'little')
        offset = int.from_bytes(attribute[at + 1 + nl:at + 1 + nl + no], 'little')
        runs.append((length, offset, no))
        at += 1 + nl + no
    return runs


def ntfs_seeds():
    if shutil.which('mkntfs') is None or shutil.which('ntfs-3g') is None:
        return
    work = tempfile.mkdtemp()
    img, mnt = os.path.join(work, 'v.img'), os.path.join(work, 'm')
    os.mkdir(mnt)
    try:
        with open(img, 'wb') as f:
            f.truncate(1040 * 1024)
        subprocess.run(['mkntfs', '-F', '-f', '-q', '-c', '512', img], check=True, capture_output=True)
        if subprocess.run(['ntfs-3g', '-o', 'compression', img, mnt], capture_output=True).returncode != 0:
            return
        try:
            os.mkdir(mnt + '/Packed')
            os.mkdir(mnt + '/Plain')
            flags = int.from_bytes(os.getxattr(mnt + '/Packed', 'system.ntfs_attrib_be'), 'big')
            os.setxattr(mnt + '/Packed', 'system.ntfs_attrib_be', (flags | 0x800).to_bytes(4, 'big'))
            text = b''.join(b'line %d of a compressible text\n' % i for i in range(3000))[:40000]
            noise = random.Random(7).randbytes(20000)
            open(mnt + '/Packed/packed.jpg', 'wb').write(sunset[:9000] + text + bytes(40000) + noise)
            open(mnt + '/Packed/gone-packed.jpg', 'wb').write(text[:9000] + noise[:6000] + sunset[:5000])
            open(mnt + '/Plain/live.NRW', 'wb').write(nrw)
            open(mnt + '/Plain/gone.NRW', 'wb').write(nrw)
            open(mnt + '/tiny.txt', 'wb').write(b'a resident file ' * 20)
            # Two photos written in turns: their runs come in fragments.
            with open(mnt + '/Plain/a.jpg', 'wb') as a, open(mnt + '/Plain/b.jpg', 'wb') as b:
                for i in range(6):
                    for f in (a, b):
                        f.write(beach[i * 2048:(i + 1) * 2048].ljust(2048, b'x'))
                        f.flush()
                        os.fsync(f.fileno())
            with open(mnt + '/Plain/holes.jpg', 'wb') as f:
                f.write(sunset[:3000])
                f.seek(70000)
                f.write(sunset[:3000])
            os.remove(mnt + '/Plain/gone.NRW')
            os.remove(mnt + '/Packed/gone-packed.jpg')
        finally:
            subprocess.run(['umount', mnt], check=True)
        volume = open(img, 'rb').read()
    finally:
        shutil.rmtree(work)

    spc = volume[13]
    total = len(volume) // 512
    mft_cluster, mirror_cluster = struct.unpack_from('<QQ', volume, 48)
    mft = mft_cluster * spc
    record0 = fixed(volume[mft * 512:mft * 512 + 1024])
    data = [a for kind, a in attributes(record0) if kind == 0x80][0]
    mft_runs = runs_of(data)
    # The MFT's records in order (its runs placed one after the other).
    records, position = [], 0
    for length, offset, width in mft_runs:
        signed = offset - (1 << (8 * width)) if width and offset >> (8 * width - 1) else offset
        position += signed
        for c in range(0, length * spc * 512, 1024):
            at = position * spc * 512 + c
            records.append((at // 512, volume[at:at + 1024]))
    found = {}
    for number, (sector, raw) in enumerate(records):
        if raw[:4] != b'FILE':
            continue
        record = fixed(raw)
        in_use = struct.unpack_from('<H', record, 0x16)[0] & 1
        name, size, first = None, 0, 0
        for kind, a in attributes(record):
            if kind == 0x30 and a[8] == 0:
                value = a[struct.unpack_from('<H', a, 0x14)[0]:]
                if value[65] != 2:  # not the DOS name
                    name = value[66:66 + 2 * value[64]].decode('utf-16-le')
            if kind == 0x80 and not a[9]:
                if a[8]:
                    size = struct.unpack_from('<Q', a, 0x30)[0]
                    runs = runs_of(a)
                    first = runs[0][1] if runs and runs[0][2] else 0
                else:
                    size = struct.unpack_from('<I', a, 0x10)[0]
        if name:
            found[name] = (number, sector, size, 0 if in_use else 1, first)

    def file_entries(by_sector):
        # The entry copies the first ones again over bad sectors: stopped at once, into a destination
        # that is full, and whole.
        items = [entry(5, 0, 0x10, '')]
        for name in ('packed.jpg', 'gone-packed.jpg', 'packed.jpg', 'live.NRW', 'gone.NRW', 'tiny.txt', 'a.jpg', 'b.jpg',
                     'holes.jpg', 'Plain'):
            if name not in found:
                continue
            number, sector, size, deleted, first = found[name]
            attribute = 0x10 if name == 'Plain' else 0x20
            items.append(entry(number, 5, attribute, name, sector if by_sector else 0, size, deleted))
        number, sector, size, deleted, first = found.get('live.NRW', (0, 0, 0, 0, 0))
        # The raw-camera file with its picture already placed, and carved from its first cluster.
        items.append(entry(number, 5, 0x20, 'placed.NRW', sector if by_sector else 0, size, deleted=1,
                           pictures=(0, 0, 512, 3000)))
        items.append(entry(number, 5, 0x20, 'long picture.tiff', sector if by_sector else 0, size, deleted=1,
                           pictures=(512, 0xFFFFFF00, 0, 0)))
        items.append(entry(900, 5, 0x20, '900.NRW', first, size, carved=1, date=b'20261213045647\x00',
                           pictures=(1024, 2000, 0, 0)))
        items.append(entry(901, 5, 0x20, '901.JPG', first, 5000, carved=1, date=b'2026121304'))
        return entries(items)

    state_head = struct.pack('<Q', total) + struct.pack('<HH', spc, mft & 0xFFFF) + \
        struct.pack('<QQ', mft, mirror_cluster * spc)
    packed_runs = b''.join(struct.pack('<IIIBB', 0, length, offset, width, ord('S' if i == 0 else 'M'))
                           for i, (length, offset, width) in enumerate(mft_runs))
    by_runs = state_head + struct.pack('<IIHIB', len(mft_runs), len(packed_runs), 0, 0, 1) + packed_runs + b'\x00'
    mapped = [(s, n) for n, (s, raw) in enumerate(records) if raw[:4] == b'FILE']
    record_map = b''.join(struct.pack('<QIIH', s, n, 0, 0) for s, n in mapped)
    by_map = state_head + struct.pack('<IIHIB', 0, 0, 0, len(mapped), 0) + record_map + b'\x00'
    place = drive(7, 4, 7, VOLUME_SECTOR, total)
    write('ntfs-records.DAT', with_volume(header() + place + by_runs + file_entries(False), volume))
    write('ntfs-record-map.DAT', with_volume(header() + place + by_map + file_entries(True), volume))
    # The volume without a boot sector: entries are device sectors of the range, read as they are.
    noboot = struct.pack('<Q', total) + struct.pack('<HHQQIIHIB', 0, 0, 0, 0, 0, 0, 0, 0, 0) + b'\x01'
    _, _, size, _, first = found.get('live.NRW', (0, 0, 0, 0, 0))
    items = [entry(5, 0, 0x10, ''), entry(902, 5, 0x20, '902.NRW', VOLUME_SECTOR + first * spc, size, carved=1,
                                          date=b'20261213045647\x00', pictures=(512, 3000, 0, 0)),
             entry(903, 5, 0x20, '903.JPG', VOLUME_SECTOR + first * spc, 7000, carved=1),
             entry(904, 5, 0x20, '904.JPG', 3, 7000, carved=1)]
    write('ntfs-noboot.DAT', with_volume(header() + place + noboot + entries(items), volume))


def fat_seeds():
    if shutil.which('mkfs.fat') is None or shutil.which('mcopy') is None:
        return
    work = tempfile.mkdtemp()
    img = os.path.join(work, 'v.img')
    env = dict(os.environ, MTOOLS_SKIP_CHECK='1')
    try:
        subprocess.run(['mkfs.fat', '-C', '-F', '12', '-s', '2', img, '1024'], check=True, capture_output=True)
        for name, data in (('LIVE.NRW', nrw), ('SUNSET.JPG', sunset), ('GONE.JPG', beach)):
            path = os.path.join(work, name)
            open(path, 'wb').write(data)
            subprocess.run(['mcopy', '-i', img, path, '::/' + name], check=True, env=env)
        subprocess.run(['mdel', '-i', img, '::/GONE.JPG'], check=True, env=env)
        volume = open(img, 'rb').read()
    finally:
        shutil.rmtree(work)
    spc, reserved, fats, root_entries = volume[13], *struct.unpack_from('<HBH', volume, 14)
    spf = struct.unpack_from('<H', volume, 22)[0]
    total = struct.unpack_from('<H', volume, 19)[0] or struct.unpack_from('<I', volume, 32)[0]
    root_sectors = root_entries * 32 // 512
    root = (reserved + fats * spf) * 512
    clusters = (total - reserved - fats * spf - root_sectors) // spc + 2
    starts = {}
    for at in range(root, root + root_entries * 32, 32):
        e = volume[at:at + 32]
        if e[0] == 0:
            break
        if e[11] & 0x08:
            continue
        first = b'?' if e[0] == 0xE5 else e[0:1]
        starts[(first + e[1:8]).rstrip(b' ').decode('latin-1') + '.' + e[8:11].decode('latin-1')] = \
            (struct.unpack_from('<H', e, 26)[0], struct.unpack_from('<I', e, 28)[0], e[0] == 0xE5)
    table = volume[reserved * 512:(reserved + spf) * 512]
    state = struct.pack('<Q', total) + struct.pack('<IBBI', spf, 0, 0, clusters) + table + \
        struct.pack('<BIIB', spc, root_sectors, reserved, 0)
    live, live_size, _ = starts['LIVE.NRW']
    photo, photo_size, _ = starts['SUNSET.JPG']
    gone, gone_size, _ = starts['?ONE.JPG']
    items = [entry(1, 0, 0x10, ''),
             entry(10, 1, 0x20, 'LIVE.NRW', live, live_size),
             entry(11, 1, 0x20, 'SUNSET.JPG', photo, photo_size),
             entry(12, 1, 0x20, 'GONE.JPG', gone, gone_size, deleted=1),
             entry(13, 1, 0x20, 'PLACED.NRW', live, live_size, deleted=1, pictures=(0, 0, 512, 3000)),
             entry(17, 1, 0x20, 'LONG PICTURE.JPEG', live, live_size, deleted=1, pictures=(512, 0xFFFFFF00, 0, 0)),
             entry(14, 1, 0x20, 'OUTSIDE.JPG', clusters + 5, 4000, deleted=1),
             entry(15, 1, 0x20, 'HUGE.JPG', photo, 1 << 40),
             entry(16, 1, 0x20, '16.NRW', live, live_size, carved=1, date=b'20261213045647\x00',
                   pictures=(1024, 2000, 0, 0))]
    write('fat12-volume.DAT', with_volume(header() + drive(7, 2, 6, VOLUME_SECTOR, total) + state +
                                          entries(items), volume.rstrip(b'\0')))


def raw_seeds():
    # The disk: the raw-camera file at sector 16, the photo at sector 64.
    disk = bytes(16 * 512) + nrw.ljust(48 * 512, b'\0') + sunset
    items = [entry(2, 0, 0x10, 'Root'), entry(0x7FFFF8C8, 2, 0x10, 'Photos', category=1),
             entry(100, 0x7FFFF8C8, 0x10, 'NRW', category=1),
             entry(16, 100, 0x20, '16.NRW', 16, len(nrw), date=b'20261213045647\x00', category=1,
                   pictures=(512, 3000, 0, 0)),
             entry(17, 100, 0x20, '17.NRW', 16, len(nrw), category=1, pictures=(0, 0, 1024, 2000)),
             entry(64, 100, 0x20, '64.JPEG', 64, len(sunset), date=b'20261213045647\x00', category=1,
                   pictures=(0, len(sunset), 0, 0)),
             entry(65, 100, 0x20, '65.JPEG', (1 << 64) - 3, 5000, category=1, pictures=(0, 5000, 0, 0)),
             entry(66, 100, 0x20, '66.NRW', 16, len(nrw), category=1, pictures=(512, 0xFFFFFF00, 0, 0))]
    # The same finds on a fixed and a removable disk, an image of one, and a volume of no known file
    # system (its raw scan keeps no scanner state).
    for name, place in (('raw-disk-pictures.DAT', drive(6)), ('raw-fixed-disk.DAT', drive(0)),
                        ('raw-removable-disk.DAT', drive(4, number=0x81)),
                        ('raw-removable-image.DAT', drive(10)),
                        ('raw-volume.DAT', drive(7, 0, 0x83, 0, 4096))):
        scan = header() + place + entries(items)
        write(name, scan + bytes(-len(scan) % 512) + disk[len(scan) + (-len(scan) % 512):])


ntfs_seeds()
fat_seeds()
raw_seeds()
