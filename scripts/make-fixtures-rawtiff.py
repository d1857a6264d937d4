#!/usr/bin/env python3
"""TIFF-based camera raw files built from the formats' descriptions (see make-fixtures-rawtiff.sh).
    make-fixtures-rawtiff.py <out folder> <big.jpg> <thumb.jpg> <exif.jpg>
Each file ends where its recogniser says it ends, so a raw scan finds it whole."""
import os
import random
import struct
import sys

out, big_path, thumb_path, exif_path = sys.argv[1:5]
BIG = open(big_path, 'rb').read()
THUMB = open(thumb_path, 'rb').read()
EXIF_JPEG = open(exif_path, 'rb').read()
noise = random.Random(1120)

BYTE, ASCII, SHORT, LONG, RATIONAL, UNDEFINED = 1, 2, 3, 4, 5, 7
DATE = b'2010:07:15 12:30:05'


class Tiff:
    def __init__(self, be, head=None, ifd0=8):
        self.be = be
        self.b = bytearray(head if head is not None else (b'MM\0*' if be else b'II*\0'))
        if head is None:
            self.u32(4, ifd0)

    def put(self, at, data):
        if len(self.b) < at + len(data):
            self.b.extend(bytes(at + len(data) - len(self.b)))
        self.b[at:at + len(data)] = data
        return self

    def u16(self, at, v):
        return self.put(at, struct.pack('>H' if self.be else '<H', v))

    def u32(self, at, v):
        return self.put(at, struct.pack('>I' if self.be else '<I', v))

    def ifd(self, at, entries, nxt=0):
        """entries: (tag, type, count, value); a SHORT value of count 1 sits in the first two bytes."""
        self.u16(at, len(entries))
        for k, (tag, typ, count, value) in enumerate(sorted(entries)):
            e = at + 2 + 12 * k
            self.u16(e, tag).u16(e + 2, typ).u32(e + 4, count)
            if typ == SHORT and count == 1:
                self.u16(e + 8, value).u16(e + 10, 0)
            elif isinstance(value, bytes):
                self.put(e + 8, value.ljust(4, b'\0'))
            else:
                self.u32(e + 8, value)
        return self.u32(at + 2 + 12 * len(entries), nxt)

    def text(self, at, t):
        return self.put(at, t + b'\0')

    def data(self, at, length):
        return self.put(at, bytes(noise.randrange(256) for _ in range(length)))

    def save(self, name):
        with open(os.path.join(out, name), 'wb') as f:
            f.write(self.b)


def texts(t, make, model, at=0x200):
    """Make, Model and DateTime values from `at` (a text of up to 4 bytes in its entry); their IFD0
    entries."""
    def entry(tag, value, where):
        if len(value) + 1 <= 4:
            return (tag, ASCII, len(value) + 1, value + b'\0')
        t.text(where, value)
        return (tag, ASCII, len(value) + 1, where)
    t.text(at + 0x80, DATE)
    return [entry(271, make, at), entry(272, model, at + 0x40), (306, ASCII, 20, at + 0x80)]


def dng(be):
    # IFD0 @8, SubIFD array @0x380 {raw IFD @0x600, preview IFD @0x700}, private data @0x800 with a
    # maker note that has its own TIFF header; JPEG preview @0x1000, thumbnail after it, raw strip last.
    t = Tiff(be)
    big_at, thumb_at = 0x1000, 0x1000 + len(BIG) + 16
    raw_at, raw_len = 0x2000, 0x3000
    t.ifd(8, texts(t, b'Canon', b'EOS 5D') + [
        (254, LONG, 1, 1), (330, LONG, 2, 0x380), (50706, BYTE, 4, b'\1\4\0\0'), (50740, BYTE, 14 + 0xF0, 0x800)])
    t.u32(0x380, 0x600).u32(0x384, 0x700)
    t.ifd(0x600, [(254, LONG, 1, 0), (256, LONG, 1, 128), (257, LONG, 1, 96), (258, SHORT, 1, 16),
                  (259, SHORT, 1, 1), (262, SHORT, 1, 32803), (273, LONG, 1, raw_at), (277, SHORT, 1, 1),
                  (278, LONG, 1, 96), (279, LONG, 1, raw_len)])
    t.ifd(0x700, [(254, LONG, 1, 1), (259, SHORT, 1, 7), (273, LONG, 1, big_at), (279, LONG, 1, len(BIG))])
    mh = 0x800 + 30
    t.put(0x800, b'Adobe\0MakN' + struct.pack('>I', 0xF0) + (b'MM' if be else b'II') + struct.pack('>I', 0))
    t.put(0x800 + 20, b'Nikon\0\2\x10\0\0').put(mh, b'MM\0*' if be else b'II*\0').u32(mh + 4, 8)
    t.ifd(mh + 8, [(0x0011, LONG, 1, 0x40)])
    t.ifd(mh + 0x40, [(0x0201, LONG, 1, thumb_at - mh), (0x0202, LONG, 1, len(THUMB))])
    t.put(big_at, BIG).put(thumb_at, THUMB).data(raw_at, raw_len)
    t.save('canon-%s.dng' % ('be' if be else 'le'))


def pef():
    # Big-endian; IFD0 -> IFD1 -> IFD2 whose JPEG ends the file; the maker note names the thumbnail.
    t = Tiff(True)
    raw_at, raw_len = 0x1000, 0x2000
    thumb_at = raw_at + raw_len
    big_at = thumb_at + len(THUMB) + 16
    t.ifd(8, [(256, LONG, 1, 160), (257, LONG, 1, 120), (273, LONG, 1, raw_at), (279, LONG, 1, raw_len),
              (34665, LONG, 1, 0x300)] + texts(t, b'PENTAX Corporation', b'PENTAX K10D'), 0x140)
    t.ifd(0x140, [(259, SHORT, 1, 6)], 0x180)
    t.ifd(0x180, [(513, LONG, 1, big_at), (514, LONG, 1, len(BIG))])
    t.ifd(0x300, [(36867, ASCII, 20, 0x280), (37500, UNDEFINED, 0x100, 0x400)])
    t.put(0x400, b'AOC\0MM').ifd(0x406, [(0x0003, LONG, 1, len(THUMB)), (0x0004, LONG, 1, thumb_at)])
    t.data(raw_at, raw_len).put(thumb_at, THUMB).put(big_at, BIG)
    t.save('pentax.pef')


def nrw():
    # Little-endian; the first SubIFD's JPEG ends the file, the second SubIFD holds the raw strip;
    # the Nikon maker note (own TIFF header) has Quality "NRW" and a preview IFD with the thumbnail.
    t = Tiff(False)
    raw_at, raw_len = 0x1000, 0x2000
    thumb_at = raw_at + raw_len
    big_at = thumb_at + len(THUMB) + 16
    t.ifd(8, texts(t, b'NIKON', b'COOLPIX P7000') + [(330, LONG, 2, 0x380), (34665, LONG, 1, 0x300)])
    t.u32(0x380, 0x600).u32(0x384, 0x700)
    t.ifd(0x600, [(254, LONG, 1, 1), (259, SHORT, 1, 6), (0x0201, LONG, 1, big_at), (0x0202, LONG, 1, len(BIG))])
    t.ifd(0x700, [(254, LONG, 1, 0), (256, LONG, 1, 3648), (257, LONG, 1, 2736), (273, LONG, 1, raw_at),
                  (279, LONG, 1, raw_len)])
    t.ifd(0x300, [(36867, ASCII, 20, 0x280), (37500, UNDEFINED, 0x200, 0x400)])
    b = 0x400 + 10
    t.put(0x400, b'Nikon\0\2\x11\0\0').put(b, b'II*\0').u32(b + 4, 8)
    t.ifd(b + 8, [(0x0004, ASCII, 8, 0x60), (0x0011, LONG, 1, 0x80)])
    t.put(b + 0x60, b'NRW    \0')
    t.ifd(b + 0x80, [(0x0201, LONG, 1, thumb_at - b), (0x0202, LONG, 1, len(THUMB))])
    t.data(raw_at, raw_len).put(thumb_at, THUMB).put(big_at, BIG)
    t.save('nikon.nrw')


def erf(be):
    # The maker note's preview image (entry 0x0280) ends the file.
    t = Tiff(be)
    raw_at, raw_len = 0x1000, 0x2000
    big_at = raw_at + raw_len
    t.text(0x1C0, b'EPSON')
    t.ifd(8, texts(t, b'SEIKO EPSON CORP.', b'R-D1') + [
        (270, ASCII, 6, 0x1C0), (273, LONG, 1, raw_at), (279, LONG, 1, raw_len), (34665, LONG, 1, 0x300)])
    t.ifd(0x300, [(36867, ASCII, 20, 0x280), (37500, UNDEFINED, 0x100, 0x400)])
    t.put(0x400, b'EPSON\0\1\0').ifd(0x408, [(0x0280, UNDEFINED, len(BIG), big_at)])
    t.data(raw_at, raw_len).put(big_at, BIG)
    t.save('epson-%s.erf' % ('be' if be else 'le'))


def panasonic():
    # "IIU\0": the sensor size, the embedded JPEG (entry 0x2E) whose EXIF holds a thumbnail, the
    # raw strip last.
    t = Tiff(False, b'IIU\0')
    t.u32(4, 8)
    jpeg_at = 0x800
    raw_at, raw_len = 0x1000 + len(EXIF_JPEG) // 512 * 512, 0x2000
    t.ifd(8, [(0x0002, SHORT, 1, 3000), (0x0003, SHORT, 1, 2000), (0x002E, UNDEFINED, len(EXIF_JPEG), jpeg_at),
              (271, ASCII, 10, 0x200), (272, ASCII, 7, 0x240), (273, LONG, 1, raw_at), (279, LONG, 1, raw_len),
              (34665, LONG, 1, 0x300)])
    t.text(0x200, b'Panasonic').text(0x240, b'DMC-G1')
    t.ifd(0x300, [(36867, ASCII, 20, 0x280)]).text(0x280, DATE)
    t.put(jpeg_at, EXIF_JPEG).data(raw_at, raw_len)
    t.save('panasonic.raw')


def sony_r1():
    # "SONY DSC-R1": IFD0's JPEG, IFD1's thumbnail, the SubIFD's strip last.
    t = Tiff(False)
    big_at, thumb_at = 0x800, 0x800 + len(BIG) + 16
    raw_at, raw_len = 0x2000, 0x2000
    t.ifd(8, texts(t, b'SONY', b'DSC-R1') + [
        (330, LONG, 1, 0x600), (513, LONG, 1, big_at), (514, LONG, 1, len(BIG)), (34665, LONG, 1, 0x300)], 0x180)
    t.ifd(0x180, [(513, LONG, 1, thumb_at), (514, LONG, 1, len(THUMB))])
    t.ifd(0x300, [(36867, ASCII, 20, 0x280)])
    t.ifd(0x600, [(256, LONG, 1, 3888), (257, LONG, 1, 2592), (273, LONG, 1, raw_at), (279, LONG, 1, raw_len)])
    t.put(big_at, BIG).put(thumb_at, THUMB).data(raw_at, raw_len)
    t.save('sony-r1.sr2')


def sony_f828():
    # "SONY DSC-F828" without SubIFDs: the maker note and the strip behind it end the file.
    t = Tiff(False)
    note_at, note_len = 0x400, 0x100
    raw_len = 0x2000
    t.ifd(8, texts(t, b'SONY', b'DSC-F828') + [
        (256, LONG, 1, 3264), (257, LONG, 1, 2448), (273, LONG, 1, note_at + note_len), (279, LONG, 1, raw_len),
        (34665, LONG, 1, 0x300)])
    t.ifd(0x300, [(36867, ASCII, 20, 0x280), (37500, UNDEFINED, note_len, note_at)])
    t.put(note_at, b'SONY DSC \0\0\0').ifd(note_at + 12, [(0x0102, LONG, 1, 2)])
    t.data(note_at + note_len, raw_len)
    t.save('sony-f828.srf')


def sony_alpha():
    # A Sony/Minolta raw: maker note -> 0xB028 -> "MLT0" directory whose 0x0040 entry (counted from
    # the SubIFD's offset) ends the file; the picture size in the private data's "\0PRD" block.
    t = Tiff(False)
    big_at, thumb_at = 0x800, 0x800 + len(BIG) + 16
    sub = 0x600
    raw_at, raw_len = 0x2000, 0x2000
    t.ifd(8, texts(t, b'SONY', b'DSLR-A100') + [
        (330, LONG, 1, sub), (513, LONG, 1, big_at), (514, LONG, 1, len(BIG)), (34665, LONG, 1, 0x300),
        (50740, BYTE, 0x40, 0x740)], 0x180)
    t.ifd(0x180, [(513, LONG, 1, thumb_at), (514, LONG, 1, len(THUMB))])
    t.ifd(0x300, [(36867, ASCII, 20, 0x280), (37500, UNDEFINED, 0x100, 0x400)])
    t.put(0x400, b'SONY DSC \0\0\0').ifd(0x40C, [(0xB028, LONG, 1, 0x500)])
    t.ifd(0x500, [(0x0001, UNDEFINED, 4, b'MLT0'), (0x0040, LONG, 1, raw_at + raw_len - sub)])
    t.ifd(sub, [(256, LONG, 1, 3872), (257, LONG, 1, 2592), (273, LONG, 1, raw_at), (279, LONG, 1, raw_len)])
    t.put(0x740, b'\0MRI' + struct.pack('>I', 0x38) + b'\0PRD' + struct.pack('>I', 0x18))
    t.put(0x740 + 16, bytes(10)).put(0x740 + 26, struct.pack('<HH', 3872, 2592))
    t.put(big_at, BIG).put(thumb_at, THUMB).data(raw_at, raw_len)
    t.save('sony-a100.arw')


def mef():
    t = Tiff(True)
    raw_at, raw_len = 0x1000, 0x3000
    # The SubIFD array names the raw IFD first and a small preview IFD second.
    t.ifd(8, texts(t, b'Mamiya', b'ZD') + [(330, LONG, 2, 0x380)])
    t.u32(0x380, 0x400).u32(0x384, 0x500)
    t.ifd(0x500, [(254, LONG, 1, 1), (256, LONG, 1, 4), (257, LONG, 1, 4)])
    t.ifd(0x400, [(256, SHORT, 1, 4872), (257, SHORT, 1, 3648), (273, LONG, 1, raw_at), (279, LONG, 1, raw_len)])
    t.data(raw_at, raw_len)
    t.save('mamiya.mef')


def kodak_pro():
    # Big-endian, Model "DCS Pro 14N" right behind "KODAK"; two SubIFDs, the last one's strip ends
    # one byte before the file's end.
    t = Tiff(True)
    raw_at, raw_len = 0x1000, 0x3000
    t.put(0x200, b'KODAK\0').text(0x206, b'DCS Pro 14N')
    t.ifd(8, [(254, LONG, 1, 0), (271, ASCII, 6, 0x200), (272, ASCII, 12, 0x206), (330, LONG, 2, 0x380)])
    t.u32(0x380, 0x400).u32(0x384, 0x500)
    t.ifd(0x400, [(254, LONG, 1, 1), (259, SHORT, 1, 6)])
    t.ifd(0x500, [(254, LONG, 1, 0), (256, LONG, 1, 4500), (257, LONG, 1, 3000), (273, LONG, 1, raw_at),
                  (279, LONG, 1, raw_len)])
    t.data(raw_at, raw_len + 1)
    t.save('kodak-pro.kdc')


def kodak_tiff():
    # Little-endian, Model "KODAK DC290 ...": the embedded JPEG ends the file.
    t = Tiff(False)
    raw_at, raw_len = 0x400, 0x1000
    big_at = raw_at + raw_len
    t.text(0x200, b'KODAK DC290 ZOOM DIGITAL CAMERA')
    t.ifd(8, [(272, ASCII, 32, 0x200), (273, LONG, 1, raw_at), (279, LONG, 1, raw_len), (513, LONG, 1, big_at),
              (514, LONG, 1, len(BIG))])
    t.data(raw_at, raw_len).put(big_at, BIG)
    t.save('kodak-dc290.dcr')


os.makedirs(out, exist_ok=True)
dng(False)
dng(True)
pef()
nrw()
erf(False)
erf(True)
panasonic()
sony_r1()
sony_f828()
sony_alpha()
mef()
kodak_pro()
kodak_tiff()
