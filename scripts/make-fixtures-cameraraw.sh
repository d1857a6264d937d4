#!/bin/sh
# Makes small camera raw files of the kinds that are not laid out as a TIFF (Fuji RAF, Canon CRW,
# Sigma X3F, Minolta MRW) and a Leaf MOS, into tests/fixtures/cameraraw/. No Debian package ships
# camera raw files, so these are put together byte by byte from the formats' descriptions around
# a JPEG made by ImageMagick and EXIF blocks written by exiftool; they are not real camera files.
# The benchmark places them in its image and the fuzz entry starts from them. The outputs are
# committed; run this again only to remake them (ImageMagick, exiftool, python3).
set -eu

out=$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/cameraraw
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
cd "$tmp"

convert -size 64x48 gradient:red-blue -fill white -draw 'circle 32,24 40,30' -strip -quality 80 big.jpg
convert -size 16x12 gradient:green-yellow -strip -quality 80 thumb.jpg
# EXIF-first JPEGs (FF D8 FF E1) with Make, Model, ModifyDate and an IFD1 thumbnail, in both orders.
for order in II MM; do
    cp big.jpg "exif-$order.jpg"
    exiftool -q -overwrite_original -ExifByteOrder=$order -Make=FUJIFILM "-Model=FinePix S2Pro" \
        "-ModifyDate=2024:01:02 03:04:05" "-ThumbnailImage<=thumb.jpg" -JFIF:all= "exif-$order.jpg"
done
cp big.jpg sigma.jpg
exiftool -q -overwrite_original -ExifByteOrder=MM -Make=SIGMA -Model=SD10 \
    "-ModifyDate=2024:01:02 03:04:05" -JFIF:all= sigma.jpg

python3 - "$out" <<'EOF'
import struct
import sys

out = sys.argv[1]
big = open('big.jpg', 'rb').read()
thumb = open('thumb.jpg', 'rb').read()


def put(buf, at, data):
    if len(buf) < at + len(data):
        buf.extend(bytes(at + len(data) - len(buf)))
    buf[at:at + len(data)] = data


def ifd(be, entries, nxt=0):
    e = '>' if be else '<'
    data = struct.pack(e + 'H', len(entries))
    for tag, typ, count, value in entries:
        data += struct.pack(e + 'HHII', tag, typ, count, value)
    return data + struct.pack(e + 'I', nxt)


def save(name, data):
    with open(f'{out}/{name}', 'wb') as f:
        f.write(bytes(data))


# RAF: header, big-endian fields at 84 (JPEG offset, length, CFA header offset, length, CFA offset,
# length); the JPEG at 148 for a little-endian EXIF, at 108 for a big-endian one.
for order, name in (('II', 'fuji.raf'), ('MM', 'fuji-be.raf')):
    jpeg = open(f'exif-{order}.jpg', 'rb').read()
    at = 148 if order == 'II' else 108
    cfa = (at + len(jpeg) + 2048 + 511) // 512 * 512
    f = bytearray(b'FUJIFILMCCD-RAW 0201FF383501' + b'FinePix S2Pro'.ljust(32, b'\0') + b'0100')
    put(f, 84, struct.pack('>6I', at, len(jpeg), at + len(jpeg) + 16, 200, cfa, 3000))
    put(f, at, jpeg)
    put(f, at + len(jpeg) + 16, bytes.fromhex('0000000101000004001E0028').ljust(200, b'\0'))
    put(f, cfa, b'\x5a' * 3000)
    save(name, f)


# CRW: a heap is its records' data, then u16 count, 10-byte records (tag, length, offset from
# the heap's start), u32 table offset.
def heap(records):
    data, table = b'', b''
    for tag, payload in records:
        table += struct.pack('<HII', tag, len(payload), len(data))
        data += payload
    return data + struct.pack('<H', len(records)) + table + struct.pack('<I', len(data))


info = struct.pack('<II', 3072, 2048) + bytes(20)
exif = heap([(0x102A, bytes(8)), (0x1031, bytes(34))])
props = heap([(0x0816, b'CRW_0001.CRW\0'), (0x1810, info), (0x300B, exif)])
root = heap([(0x2005, b'\x5a' * 4000), (0x2007, big), (0x2008, thumb), (0x300A, props)])
save('canon.crw', b'II' + struct.pack('<I', 26) + b'HEAPCCDR' + struct.pack('<I', 0x00010002) + bytes(8) + root)

# X3F: header, the JPEG image section at 256, a property section, the directory, and a last
# 76-byte section whose offset gives the size.
jpeg = open('sigma.jpg', 'rb').read()
f = bytearray(b'FOVb' + struct.pack('<I', 0x00020002) + b'\x42' * 16 + struct.pack('<III', 0, 64, 48))
put(f, 256, b'SECi\0\0\2\0' + struct.pack('<5I', 2, 18, 64, 48, 0) + jpeg + b'\0\0')
prop = len(f)
put(f, prop, b'SECp\0\0\2\0' + bytes(16) + b'SECc\0\0\2\0' * 3)
d = len(f)
last = d + 12 + 12 * 6
sections = [(256, 30 + len(jpeg), b'IMA2'), (prop, 24, b'PROP')]
sections += [(prop + 24 + 8 * k, 8, b'CAMF') for k in range(3)] + [(last, 76, b'CAMF')]
put(f, d, b'SECd\0\0\2\0' + struct.pack('<I', 6) + b''.join(struct.pack('<II', o, n) + t for o, n, t in sections))
put(f, last, b'SECc\0\0\2\0' + b'\x33' * 64 + struct.pack('<I', d))
save('sigma.x3f', f)

# MRW: "\0MRM", block length, PRD (sensor 20 x 30, 12 bits), TTW (a big-endian TIFF whose maker
# note, a bare directory, names the preview JPEG by 0x0088 / 0x0089), WBG, RIF, PAD; image data.
tiff = bytearray(b'MM\0*' + struct.pack('>I', 8))
put(tiff, 8, ifd(True, [(0x010F, 2, 8, 100), (0x0110, 2, 10, 140), (0x0132, 2, 20, 180), (0x8769, 4, 1, 220)]))
put(tiff, 100, b'MINOLTA\0')
put(tiff, 140, b'DiMAGE A1\0')
put(tiff, 180, b'2024:01:02 03:04:05\0')
put(tiff, 220, ifd(True, [(0x927C, 7, 40, 260)]))
put(tiff, 260, ifd(True, [(0x0040, 4, 1, 7), (0x0088, 4, 1, 400), (0x0089, 4, 1, len(thumb))]))
put(tiff, 400, thumb)
blocks = b'\0PRD' + struct.pack('>I', 24) + b'21810002' + struct.pack('>4H', 20, 30, 20, 30) + bytes([12, 12, 0x59]) + bytes(5)
blocks += b'\0TTW' + struct.pack('>I', len(tiff)) + tiff
blocks += b'\0WBG' + struct.pack('>I', 12) + b'\x01' * 12
blocks += b'\0RIF' + struct.pack('>I', 20) + b'\x02' * 20
used = 8 + len(blocks) + 8
pad = (used + 511) // 512 * 512 - used
blocks += b'\0PAD' + struct.pack('>I', pad) + bytes(pad)
save('minolta.mrw', b'\0MRM' + struct.pack('>I', len(blocks)) + blocks + b'\x5a' * (12 * 20 * 30 // 8))


# MOS: a big-endian TIFF whose entry 0x8606 points at the packets: camera_profile, a second one,
# and the preview JPEG; one tile of raw data last.
def packet(name, data):
    return b'PKTS\0\0\0\1' + name.ljust(40, b'\0') + struct.pack('>I', len(data)) + data


packets = packet(b'camera_profile', packet(b'CamProf_version', b'1.0\0'))
packets += packet(b'NeutObj_neutrals', b'\x02' * 60) + packet(b'JPEG_preview_data', big)
tile = (400 + len(packets) + 511) // 512 * 512
f = bytearray(b'MM\0*' + struct.pack('>I', 8))
put(f, 8, ifd(True, [(0x0100, 3, 1, 1200 << 16), (0x0101, 4, 1, 800), (0x0144, 4, 1, tile), (0x0145, 4, 1, 5000),
                     (0x8606, 1, len(packets), 400)]))
put(f, 400, packets)
put(f, tile, b'\x5a' * 5000)
save('leaf.mos', f)
EOF
