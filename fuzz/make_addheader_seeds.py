#!/usr/bin/env python3
"""Seeds of fuzz_add_header: typed signatures, sample files that share a signature (and some that
are too short or of another extension) and a small existing "HeaderFile.cfg".
    fuzz/make_addheader_seeds.py <folder>
"""
import os
import struct
import sys

from seed_media import header_record as record

out = sys.argv[1]
os.makedirs(out, exist_ok=True)


def parts(*items):
    return b''.join(struct.pack('<H', len(p)) + p for p in items)


existing = (record(b'JPEG picture', b'JPG', 0, b'\xff\xd8\xff', 1) +
            record(b'Portable Network Graphics', b'PNG', 0, b'\x89PNG', 7) +
            record(b'Camera sound', b'QRV', 4, b'QRVL', 110, 64, 0, 5))


def sample(head, length=300):
    return head + bytes((i * 7) & 0xFF for i in range(length - len(head)))


common = [sample(b'\x00\x00QRVL\x01\x02' + bytes([i])) for i in range(10)]
save = lambda name, data: open(os.path.join(out, name), 'wb').write(data)

save('typed-and-learned', parts(b'51 52 56 4C', b'64', b'KB', b'Camera sound', b'qrv', b'\x00\x04\x00',
                                existing, *common))
save('mixed-extensions', parts(b'FF D8 FF E', b'2048', b'MB', b'A' * 300, b'jpg,JPG,png', b'\x02\x00\x00',
                               existing + existing[:100], *(common[:6] + [b'short'] + common[6:])))
save('no-common-signature', parts(b'0 ', b'0', b'MB', b'', b'mp3', b'\x01\xff\x01', b'',
                                  *[sample(bytes([i]) * 16) for i in range(12)]))
save('last-format-id', parts(b'00 00 00 ', b'99999999999999999999', b'KB', b'x', b'a,b', b'\x03\x00\x02',
                             existing + record(b'Last', b'LST', 0, b'LAST', 255, 1, 0)))
