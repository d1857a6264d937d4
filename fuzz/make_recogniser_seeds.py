#!/usr/bin/env python3
"""Seeds of fuzz_identify_header beside the test pictures: the recogniser branches those do not
reach (BMP's 12-byte core header and a zero image size, PNG text chunks, "Pain" chunks, AMR,
RealAudio, F4V, an MPEG-1 program stream, a camera movie's entry, MP3 APE and ID3v1 titles, EPS
gradients and binary data), the camera raws and audio and video files no fixture holds (CR2, ORF,
NEF with three SubIFDs, DNG with tiles or strips, MIDI, DSS, sound archives, Sound Vision, AIFF
notes, Ogg comments, CAF, Matroska, RealMedia, ASF, EPS 1.2/2.0 and DOS EPS, a TIFF with a
thumbnail, a Photoshop file with slices, an OS/2 BMP, a DV frame head that fills a frame in
three copies) and pictures near the longest input, so the fuzzer starts from media of that length.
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
for first in (0x04, 0x3C, 0x0C, 0x24, 0x34, 0x2C):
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
# Camera raws: every directory each recogniser follows.
save('canon.cr2', seed_media.cr2())
save('canon-decision-after-strip.cr2', seed_media.cr2(True))
save('olympus-le.orf', seed_media.orf())
save('olympus-be.orf', seed_media.orf(True))
save('olympus-no-ifd1.orf', seed_media.orf(False, False))
save('three-subifds.nef', seed_media.nef_three_subifds())
save('tiled-le.dng', seed_media.dng_tiled())
save('tiled-be.dng', seed_media.dng_tiled(True))
save('strips-le.dng', seed_media.dng_strips())
save('strips-be.dng', seed_media.dng_strips(True))
save('thumbnail-le.tif', seed_media.tiff_with_thumbnail())
save('thumbnail-be.tif', seed_media.tiff_with_thumbnail(True))
# Audio.
save('named.mid', seed_media.midi())
save('dictation.dss', seed_media.dss())
save('archive.snd', seed_media.snd_archive())
save('dot-archive.snd', seed_media.dot_snd_archive())
save('table.sdv', seed_media.sound_vision())
save('riff.sdv', seed_media.sound_vision_riff())
save('annotated.aiff', seed_media.aiff_annotated())
save('comments.ogg', seed_media.ogg_vorbis())
save('empty-title.ogg', seed_media.ogg_vorbis(comments=(b'TITLE=',)))
save('frames.caf', seed_media.caf())
# A stream with another file written over its rest: the page there fails its checksum.
ogg = seed_media.ogg_vorbis()
save('overwritten.ogg', ogg[:512] + bytes(range(256)) * 4)
# A photo cut at a sector's start inside its scan data by another one written over its rest, and
# the same cut photo as the whole input (its copies then follow each other on the longer medium).
fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'fixtures', 'images')
opening = open(os.path.join(fixtures, 'jfif-exif.jpg'), 'rb').read()
at = 2
while opening[at + 1] != 0xDA:
    at += 2 + struct.unpack('>H', opening[at + 2:at + 4])[0]
scan = bytearray()
while len(opening[:at + 14]) + len(scan) < 4096:
    b = noise.randrange(256)
    scan += bytes([b, 0]) if b == 0xFF else bytes([b])
cut = (opening[:at + 14] + bytes(scan))[:4096]
save('overwritten.jpg', cut + open(os.path.join(fixtures, 'jfif.jpg'), 'rb').read())
save('cut.jpg', cut)
# Video.
save('theora.ogv', seed_media.ogg_theora())
save('segment-40.mkv', seed_media.matroska())
save('segment-behind-header.webm', seed_media.matroska(36))
save('indexed.rm', seed_media.realmedia())
save('short-header.wmv', seed_media.asf())
save('one-codec.wma', seed_media.asf(700, True))
save('long-header.asf', seed_media.asf(9000))
# EPS of each version and the DOS form.
save('version-1.2.eps', seed_media.eps_version(b'1.2'))
save('version-1.2-no-showpage.eps', seed_media.eps_version(b'1.2', False))
save('version-2.0.eps', seed_media.eps_version(b'2.0'))
save('postscript-first.eps', seed_media.dos_eps())
save('preview-first.eps', seed_media.dos_eps(False))
save('slices.psd', seed_media.psd_with_slices())
save('os2-v2.bmp', seed_media.bmp_os2_v2())
save('frame-third.dv', seed_media.dv_copy_of_three())
