#!/usr/bin/env python3
"""Seeds of fuzz_identify_header for the stream and packet video and small container recognisers:
the ffmpeg streams of tests/fixtures/streamvideo (DV cut to its first frame's head), the transport
stream in the camera layouts, and the small containers built from their layouts.
    fuzz/make_streamvideo_seeds.py <folder>
"""
import os
import struct
import sys
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'fixtures', 'streamvideo')


def save(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data[:65536])


def fixture(name):
    with open(os.path.join(fixtures, name), 'rb') as f:
        data = f.read()
    return zlib.decompress(data[4:]) if name.endswith('.qz') else data


def start(code):
    return b'\0\0\1' + bytes([code])


def packet(code, length, fill=b'\x55'):
    return start(code) + struct.pack('>H', length) + fill * length


for name in ('mpeg1.mpg', 'mpeg2.vob', 'dvd.mpg', 'clip.m2ts'):
    save('v3-' + name, fixture(name))
save('v3-es-end.m1v', fixture('es.m1v') + start(0xB7) + start(0xB3))
save('v3-mpeg1-end.mpg', fixture('mpeg1.mpg') + start(0xB9) + fixture('mpeg1.mpg'))
save('v3-vob-end.vob', fixture('mpeg2.vob') + start(0xB9))
# A packet whose length overshoots into the next one.
save('v3-overshoot.mpg', start(0xBA) + bytes.fromhex('2100010001C33367') + packet(0xBB, 6) +
     start(0xE0) + struct.pack('>H', 100) + b'\x55' * 80 + packet(0xE0, 300) + packet(0xC0, 40))
clip = fixture('clip.m2ts')
camera = clip[192:]
save('v3-camera.mts', camera)
save('v3-tshv.ts', camera[:215] + b'TSHV' + camera[219:])
save('v3-sdvc.ts', camera[:215] + b'SDVC' + camera[219:])
stamps = bytearray()
for k in range(40):
    p = bytearray(b'\x5a' * 192)
    p[0:4] = struct.pack('>I', 0x3FFFFF00 + 0x80 * k & 0x3FFFFFFF if k < 30 else k)
    p[4:8] = bytes([0x47, 0x40 if k == 0 else 0x01, 0, 0x10])
    stamps += p
stamps[215:219] = b'HDMV'
save('v3-stamps.m2ts', bytes(stamps))
save('v3-ntsc.dv', fixture('ntsc.dv.qz')[:8192])

# Small containers.
save('v3-rps', b'FORM' + struct.pack('>I', 600) + b'RPS2' + bytes(600))
vjpeg = bytearray(1024)
vjpeg[139:144] = b'Vjpeg'
vjpeg[260:264] = struct.pack('>I', 900)
save('v3-vjpeg', bytes(vjpeg))
moi = bytearray(1024)
moi[0:2] = b'V6'
moi[2:6] = struct.pack('>I', 1000)
moi[6:14] = struct.pack('>HBBBBH', 2012, 5, 7, 9, 3, 42000)
moi[218:220] = moi[230:232] = b'\1\1'
save('v3-moi', bytes(moi))


def plug(tag, length):
    return tag + struct.pack('<I', length) + b'\x41' * length


save('v3-plug', plug(b'GULP', 16) + plug(b'WPMT', 32) + plug(b'WPMT', 8) + plug(b'GEPM', 2000) + plug(b'GEPM', 100) +
     plug(b'BUST', 50) + plug(b'GEPM', 10))
ajp = bytearray(712)
ajp[0:8] = b'A J P 1 '
for key in (b'Width', b'Image', b'Bx', b'Inter', b'FixNetscape', b'Zoom'):
    record = bytearray(712)
    record[0:len(key)] = key
    record[132:140] = b'clip.ajp'
    ajp += record
save('v3-ajp', bytes(ajp))
save('v3-vid', b'RES ' + struct.pack('<I', 1000) + b'VID HEAD' + bytes(1000))
save('v3-swf7', b'FWS\x07' + struct.pack('<I', 1200) + bytes(1192))
double = bytearray(bytes.fromhex('0005160700020000') + b'Mac OS X        ' + struct.pack('>H', 2) +
                   struct.pack('>III', 9, 50, 32) + struct.pack('>III', 2, 600, 400))
double += bytes(84 - len(double)) + b'ATTR' + b'xx&name=holiday.mov&name=b.mov' + bytes(1000)
save('v3-appledouble', bytes(double))
