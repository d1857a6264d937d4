#!/usr/bin/env python3
"""Seeds for fuzz_ntfs_extents: a cluster-size byte and a chunk byte, then four framed parts (a
16-bit little-endian length, then the bytes): a packed run list, the stored bytes of a compression
unit, a $Bitmap and an MFT record with a resident attribute."""
import os
import struct
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "seeds-ntfsextents"
os.makedirs(out, exist_ok=True)


def part(b):
    return struct.pack("<H", len(b)) + b


def plain(count, offset, size, marker):
    return struct.pack("<IIiBc", 0, count, offset, size, marker)


def packed(count, offset, size, marker, compressed, sparse):
    return struct.pack("<IIBcBB", count, offset, size, marker, compressed, sparse)


def lznt1_literals(text):
    data = bytearray()
    for i in range(0, len(text), 8):
        piece = text[i:i + 8]
        data += b"\0" + piece
    return struct.pack("<H", 0xB000 | (len(data) - 1)) + bytes(data)


def record():
    r = bytearray(1024)
    r[0:4] = b"FILE"
    attribute = struct.pack("<IIBBHHHIHBB", 0x80, 0x28, 0, 0, 0, 0, 0, 12, 0x18, 0, 0)
    r[0x38:0x38 + len(attribute)] = attribute
    r[0x38 + 0x18:0x38 + 0x24] = b"hello, world"
    return bytes(r)


bitmap = b"\xff" * 30 + b"\x0f\x00\x00\xf0" + b"\xa5" * 8
seeds = {
    "plain": bytes([0, 3]) + part(plain(8, 100, 1, b"S") + plain(4, -20, 1, b"M") + plain(2, 0, 0, b"M"))
    + part(b"") + part(bitmap) + part(record()),
    "compressed": bytes([1, 0]) + part(packed(5, 40, 1, b"S", 1, 0) + packed(11, 0, 0, b"M", 1, 0)
                                       + packed(16, 90, 1, b"M", 0, 0) + packed(16, 0, 0, b"M", 0, 1)
                                       + packed(3, 200, 1, b"S", 1, 0) + packed(2, 203, 0, b"M", 1, 0))
    + part(lznt1_literals(b"ABCDEFGHIJKLMNOP" * 4)) + part(bitmap) + part(record()),
    "backward": bytes([3, 255]) + part(packed(16, 10, 1, b"S", 0, 0) + packed(5, 0xF0, 1, b"M", 1, 0)
                                       + packed(7, 17, 0, b"M", 1, 0) + packed(4, 0, 0, b"M", 0, 1))
    + part(struct.pack("<H", 0x3FFF) + bytes(range(256)) * 16) + part(b"\x00" * 64) + part(record()[:0x60]),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
