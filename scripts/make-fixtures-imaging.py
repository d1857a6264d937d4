#!/usr/bin/env python3
"""Golden tails of disk-image files: the detail record and the 512-byte trailer that follow the
copied sectors, one file per source kind, written field by field from the format's tables (not by
the program), for tests/imaging/tst_imageformat.cpp to compare the worker's bytes with.

    scripts/make-fixtures-imaging.py   # writes tests/fixtures/imaging/tail-*.bin

The sources are the made-up drive-list entries the test builds; the clock is 2015-06-23 14:05:09
(a Tuesday) and the locale's short day name "Tue".
"""

import os
import struct

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "imaging")
SIGNATURE = b"MEDIAIMAGEUSINGQUARVELDROMLETPHOTORECOVERY"
DATE = "2015/6/23 Tue 14:05:09"


def utf16(text, units):
    raw = text.encode("utf-16-le")[: 2 * units]
    return raw + b"\0" * (2 * units - len(raw))


def ascii_field(text, size):
    raw = text.encode("ascii")[:size]
    return raw + b"\0" * (size - len(raw))


def disk_detail(drive, total, size_text, letters):
    # 0 drive number, 1 u64 total sectors, 9 u32 bytes per sector (512 in an image), 13 size text
    # (32 units), 77 letters text (128 units), 333 reference field (0).
    rec = struct.pack("<BQI", drive, total, 512) + utf16(size_text, 32) + utf16(letters, 128) + b"\0" * 4
    assert len(rec) == 337
    return rec


def disk_identity(model, serial, firmware, temperature):
    # 0 zero, 4 model (40 + zero), 45 serial (20 + zero), 66 firmware (8), 74 zero, 75 u32
    # temperature, 79 zero to 94.
    rec = b"\0" * 4 + ascii_field(model, 41) + ascii_field(serial, 21) + ascii_field(firmware, 9)
    rec += struct.pack("<I", temperature) + b"\0" * 15
    assert len(rec) == 94
    return rec


def volume_detail(v, sector_size):
    rec = bytes([v["letter"]]) + utf16(v["label"], 33) + utf16(v["root"], 32) + utf16(v["type"], 32)
    rec += struct.pack("<QQ", v["free"], v["total_bytes"]) + utf16(v["fs"], 32)
    rec += struct.pack("<BBQQQBB", 0, v["io"], v["start"], v["sectors"], v["end"], v["ptype"], v["family"])
    rec += b"\0" * 33 + struct.pack("<I", sector_size) + utf16(v["size_text"], 32)
    assert len(rec) == 404
    return rec


def trailer(count, kind, name, family, sector_field):
    t = struct.pack("<II", count, kind) + utf16(name, 64)
    t += SIGNATURE + b"\0" * (306 - len(SIGNATURE))
    t += bytes([family]) + struct.pack("<I", sector_field) + utf16(DATE, 32) + b"\x01"
    assert len(t) == 512
    return t


def main():
    os.makedirs(OUT, exist_ok=True)
    tails = {
        "tail-fixed-disk.bin": disk_detail(0x81, 976773168, "465.76 GB", "Drive: C D")
        + disk_identity("ST500DM002-1BD142", "Z3T7QX4A", "KC45", 38)
        + trailer(4096, 6, "ST500DM002-1BD142 (Z3T7QX4A)", 0, 512),
        "tail-removable-disk.bin": disk_detail(0x82, 31116288, "14.83 GB", "Drive: E")
        + b"\0" * 94
        + trailer(2048, 10, "Drive 1", 0, 512),
        "tail-volume.bin": volume_detail(
            dict(letter=4, label="Data", root="E:\\", type="FIXED", free=1000, total_bytes=1000204886016,
                 fs="NTFS", io=0x80, start=2048, sectors=1953519616, end=1953521664, ptype=7, family=4,
                 size_text="931.51 GB"), 512)
        + trailer(1024, 7, "Data (E:)", 4, 512),
        "tail-optical.bin": volume_detail(
            dict(letter=6, label="HOLIDAY", root="G:\\", type="CDROM", free=0, total_bytes=734003200, fs="CDFS",
                 io=6, start=0, sectors=358400, end=358400, ptype=0, family=0, size_text="700 MB"), 2048)
        + trailer(4000, 8, "HOLIDAY (G:)", 0, 0),
    }
    for name, data in tails.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
