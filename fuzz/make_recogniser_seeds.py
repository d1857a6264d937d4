#!/usr/bin/env python3
"""Seeds of fuzz_identify_header beside the test pictures: the recogniser branches those do not
reach (BMP's 12-byte core header and a zero image size, PNG text chunks, "Pain" chunks, AMR,
RealAudio, F4V, an MPEG-1 program stream, a camera movie's entry, MP3 APE and ID3v1 titles, EPS
gradients and binary data) and pictures near the longest input, so the fuzzer starts from media
of that length.
    fuzz/make_recogniser_seeds.py <folder>
"""
import os
import random
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import seed_media  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
noise = random.Random(20)


def save(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


def bmp_core(width, height, bits=24):
    row = (width * bits // 8 + 3) & ~3
    pixels = bytes(row * abs(height))
    header = struct.pack('<IhhHH', 12, width, height, 1, bits)
    offset = 14 + len(header)
    return b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset) + header + pixels


def bmp_info(width, height, image_size, file_size=None, bits=24):
    row = (width * bits // 8 + 3) & ~3
    pixels = bytes(noise.randrange(256) for _ in range(row * abs(height)))
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, 0, image_size, 2835, 2835, 0, 0)
    offset = 14 + len(header)
    size = offset + len(pixels) if file_size is None else file_size
    return b'BM' + struct.pack('<IHHI', size, 0, 0, offset) + header + pixels


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))


def png(width, height, texts, idat_parts=1, extra=b''):
    raw = b''.join(b'\0' + bytes(noise.randrange(256) for _ in range(width * 3)) for _ in range(height))
    data = zlib.compress(raw, 0)
    step = max(1, len(data) // idat_parts)
    body = chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
    for key, value in texts:
        body += chunk(b'tEXt', key + b'\0' + value)
    for at in range(0, len(data), step):
        body += chunk(b'IDAT', data[at:at + step])
    return b'\x89PNG\r\n\x1a\n' + body + extra + chunk(b'IEND', b'')


def pain(chunks):
    data = bytearray(b'Pain' + bytes(32))
    for length in chunks:
        data += b'~BK\0' + b'\0\0' + struct.pack('<I', length) + bytes(noise.randrange(256) for _ in range(length))
    return bytes(data)


save('core-header.bmp', bmp_core(40, 30))
save('core-header-top-down.bmp', bmp_core(16, -16, 8))
save('zero-image-size.bmp', bmp_info(64, 48, 0))
save('zero-image-size-short-file-size.bmp', bmp_info(33, -21, 0, file_size=100))
save('text-chunks.png', png(32, 24, [(b'Creation Time', b'2026:12:12 14:00:00'), (b'Source', b'Quarvel camera'),
                                     (b'Comment', b'x' * 200)], 3))
save('text-after-data.png', png(8, 8, [], 1, chunk(b'tEXt', b'Source\0late')))
save('chunks.pain', pain([100, 0, 2000, 17]))
# Near the longest input (64 KiB): a long PNG and a large BMP.
save('long.png', png(120, 170, [(b'Source', b'long')], 8))
save('long.bmp', bmp_info(150, 140, 150 * 3 * 140))
# Audio and video formats without a fixture, a camera movie, MP3 titles from its tags.
for first in (0x04, 0x3C, 0x0C):
    save('frames-%02x.amr' % first, seed_media.amr(first))
save('mixed.amr', seed_media.amr_mixed())
save('wide.amr', seed_media.amr_wide())
save('plain.ra', seed_media.realaudio(False))
save('version4.ra', seed_media.realaudio(True))
save('long-form.f4v', seed_media.f4v())
save('camera.mov', seed_media.camera_movie())
save('other-camera.mov', seed_media.camera_movie(b'Canon PowerShot A810'))
tone = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'fixtures', 'fat', 'tone.mp3'),
            'rb').read()
save('tagged.mp3', seed_media.mp3_tags(tone))
save('program-stream.mpg', seed_media.mpeg1_program())
save('gradients.eps', seed_media.eps3())
save('binary-data.eps', seed_media.eps3(True))
