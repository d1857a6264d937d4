"""Small media files built byte by byte for the seed scripts (imported, not run): the recognisers'
branches no test fixture reaches."""
import struct


def amr(first, frames=24, step=None):
    """"#!AMR" and a run of frames of the length the first frame's header byte gives."""
    steps = {0x04: 104, 0x3C: 32, 0x24: 20, 0x34: 27, 0x2C: 42, 0x0C: 14, 0x14: 16}
    step = step or steps[first]
    frame = bytes([first]) + bytes(range(1, step))
    return b'#!AMR\n' + frame * frames + b'\xff' * 8


def amr_wide(frames=20):
    """The wide-band form: frames of 61 bytes behind the longer "#!AMR-WB\\n" tag."""
    return b'#!AMR-WB\n' + (b'\x44' + bytes(60)) * frames + b'\xff' * 8


def amr_mixed():
    return b'#!AMR\n' + (b'\x14' + bytes(15) + b'\x3c' + bytes(31)) * 10 + b'\xff' * 8


def realaudio(version4):
    """".ra\\xFD" with the "RaTC" block right behind the header, or behind a ".ra4" header."""
    if version4:
        header = 40
        head = b'.ra\xfd\x00\x04\x00\x00' + b'.ra4' + struct.pack('>I', header)
        head += bytes(header + 16 - len(head))
    else:
        head = b'.ra\xfd\x00\x03\x00\x00'
    return head + b'RaTC' + struct.pack('>I', 600) + bytes(range(256)) * 3


def f4v():
    """A 28-byte "ftypf4v " box, a movie box, and a media box of the 64-bit length form."""
    ftyp = struct.pack('>I', 28) + b'ftypf4v ' + b'\x00\x00\x00\x00' + b'isomf4v mp42'
    moov = struct.pack('>I', 24) + b'moov' + bytes(16)
    media = bytes(range(256)) * 4
    mdat = struct.pack('>I', 1) + b'mdat' + struct.pack('>Q', 16 + len(media)) + media
    free = struct.pack('>I', 16) + b'free' + bytes(8)
    return ftyp + moov + free + mdat


def camera_movie(model=b'Canon EOS 60D', media_bytes=3000):
    """A QuickTime movie whose movie atom holds a camera entry ("CNDA": a JPEG APP1 block whose
    first directory names the model and the date)."""
    entry = bytearray(b'CNDA' + b'\xff\xd8\xff\xe1' + b'\x00\x60Exif\x00\x00')
    tiff = len(entry)
    entry += b'II*\x00' + struct.pack('<I', 8)
    date = b'2013:05:01 10:20:30\x00'
    values = tiff + 8 + 2 + 2 * 12 + 4
    model_z = model + b'\x00'
    entry += struct.pack('<H', 2)
    entry += struct.pack('<HHII', 0x0110, 2, len(model_z), values - tiff)
    entry += struct.pack('<HHII', 0x0132, 2, len(date), values - tiff + len(model_z))
    entry += struct.pack('<I', 0) + model_z + date + bytes(16)
    mvhd = struct.pack('>I', 108) + b'mvhd' + bytes(12) + struct.pack('>II', 600, 6000) + bytes(108 - 28)
    moov_body = mvhd + struct.pack('>I', 8 + len(entry)) + b'udta' + bytes(entry)
    moov = struct.pack('>I', 8 + len(moov_body)) + b'moov' + moov_body
    ftyp = struct.pack('>I', 20) + b'ftypqt  ' + b'\x00\x00\x02\x00' + b'qt  '
    media = bytes((i * 7) & 0xFF for i in range(media_bytes))
    mdat = struct.pack('>I', 8 + len(media)) + b'mdat' + media
    return ftyp + moov + mdat


def mp3_tags(mp3, ape_title=b'Song from the APE tag', id3_title=b'Song from ID3v1'):
    """An MP3 followed by an APE tag with a Title item (header and footer) and an ID3v1 tag."""
    item = struct.pack('<II', len(ape_title), 0) + b'Title\x00' + ape_title
    size = len(item) + 32
    header = b'APETAGEX' + struct.pack('<IIII', 2000, size, 1, 0xA0000000) + bytes(8)
    footer = b'APETAGEX' + struct.pack('<IIII', 2000, size, 1, 0x80000000) + bytes(8)
    id3 = b'TAG' + id3_title.ljust(30, b'\x00') + b'Artist'.ljust(30, b'\x00') + b'Album'.ljust(30, b'\x00')
    id3 += b'2013' + bytes(30) + b'\x00'
    return mp3 + header + item + footer + id3


def mpeg1_program(packets=6):
    """An MPEG-1 program stream: 12-byte pack headers ("00 00 01 BA 21"), a system header, video
    packets and the program end code."""
    pack = b'\x00\x00\x01\xba\x21\x00\x01\x00\x01\x80\x1b\x91'
    system = b'\x00\x00\x01\xbb' + struct.pack('>H', 12) + bytes([0x80, 0x1b, 0x91, 0x04, 0xe1, 0xff,
                                                                   0xe0, 0xe0, 0x2e, 0xc0, 0xc0, 0x20])
    data = pack + system
    for n in range(packets):
        payload = bytes((n * 31 + i) & 0x7F for i in range(200))
        data += pack + b'\x00\x00\x01\xe0' + struct.pack('>H', len(payload)) + payload
    return data + b'\x00\x00\x01\xb9'


def eps3(binary_data=False):
    """A version-3.0 EPS whose setup section holds non-printing gradients (lines of 80 hex digits),
    or whose body begins with binary data of a given length."""
    head = b'%!PS-Adobe-3.0 EPSF-3.0\n%%Title: (Gradient test)\n%%BoundingBox: 0 0 100 100\n'
    if binary_data:
        data = bytes(range(256)) * 2
        body = b'%%BeginData: ' + str(len(data)).encode() + b' Binary Bytes\n' + data + b'\n%%EndData\n'
        return head + body + b'%%Trailer\n%%EOF\n'
    hexline = (b'0123456789ABCDEF' * 5) + b'\n'
    gradient = b'_BeginGradient\n<\n' + hexline * 4 + b'>\n_EndGradient\n'
    setup = b'%%BeginSetup\nBegin_NonPrinting\n' + gradient * 2 + b'End_NonPrinting\n%%EndSetup\n'
    prolog = b'%%BeginProlog\n/bd {bind def} bind def\n%%EndProlog\n'
    return head + prolog + setup + b'0 0 moveto 100 100 lineto stroke\nshowpage\n%%Trailer\n%%EOF\n'


def tiff_ifd(entries, next_ifd=0, big_endian=False):
    """A TIFF directory: (tag, type, count, value) entries and the link to the next one."""
    order = '>' if big_endian else '<'
    data = struct.pack(order + 'H', len(entries))
    for tag, typ, count, value in entries:
        if typ == 3 and count == 1 and big_endian:
            data += struct.pack('>HHIHH', tag, typ, count, value, 0)
        else:
            data += struct.pack(order + 'HHII', tag, typ, count, value)
    return data + struct.pack(order + 'I', next_ifd)


def _put(f, at, data):
    f[at:at + len(data)] = data


def cr2(decision_after_strip=False):
    """A Canon CR2: IFD0 with the first preview's strip, the EXIF IFD with the maker note (its
    decision block, 0x0015 and 0x0083), IFD1 with the second preview, the raw IFD the header names,
    and the "CANON " block behind the raw data."""
    f = bytearray(4096)
    _put(f, 0, b'II*\x00' + struct.pack('<I', 16) + b'CR\x02\x00' + struct.pack('<I', 1100))
    _put(f, 16, tiff_ifd([(271, 2, 6, 400), (273, 4, 1, 2000), (279, 4, 1, 100), (34665, 4, 1, 500)], 700))
    _put(f, 400, b'Canon\x00')
    _put(f, 500, tiff_ifd([(37500, 7, 200, 800), (40962, 4, 1, 640), (40963, 4, 1, 480)]))
    decision = 3400 if decision_after_strip else 3000
    _put(f, 800, tiff_ifd([(0x0015, 4, 1, 0), (0x0083, 4, 1, decision)]))
    # 0x0015's value is read big-endian from its own value field: 200 bytes.
    _put(f, 800 + 2 + 8, struct.pack('>I', 200))
    _put(f, 700, tiff_ifd([(513, 4, 1, 2000), (514, 4, 1, 100)]))
    _put(f, 1100, tiff_ifd([(273, 4, 1, 2200), (279, 4, 1, 800)]))
    _put(f, 2000, b'\xff\xd8\xff\xe0')
    end = decision + 200
    _put(f, end, b'CANON ' + bytes(18) + struct.pack('>I', 50))
    return bytes(f)


def orf(big_endian=False, with_ifd1=True):
    """An Olympus ORF: IFD0 with "OLYMPUS", two strips and the EXIF IFD; IFD1 with a preview; the
    maker note ("OLYMPUS\\0" and its own byte order) with the first preview and the camera
    settings directory whose 0x1003 entry leads to the second preview's record."""
    o = '>' if big_endian else '<'
    f = bytearray(4096)
    _put(f, 0, (b'MMOR' if big_endian else b'IIRO') + struct.pack(o + 'I', 8))
    _put(f, 8, tiff_ifd([(271, 2, 8, 300), (256, 4, 1, 64), (257, 4, 1, 48), (273, 4, 2, 320), (279, 4, 2, 328),
                         (34665, 4, 1, 400)], 600 if with_ifd1 else 0, big_endian))
    _put(f, 300, b'OLYMPUS\x00')
    _put(f, 320, struct.pack(o + 'II', 1000, 1500) + struct.pack(o + 'II', 500, 600))
    _put(f, 600, tiff_ifd([(513, 4, 1, 2200), (514, 4, 1, 300)], 0, big_endian))
    _put(f, 400, tiff_ifd([(37500, 7, 100, 700)], 0, big_endian))
    m = 700
    _put(f, m, b'OLYMPUS\x00' + (b'MM' if big_endian else b'II') + b'\x03\x00')
    _put(f, m + 12, tiff_ifd([(0x0100, 7, 300, 1100), (0x2010, 4, 1, 100)], 0, big_endian))
    _put(f, m + 100, tiff_ifd([(0x1003, 4, 0, 200)], 0, big_endian))
    _put(f, m + 204, struct.pack(o + 'HHII', 1, 0, 2600, 400))
    return bytes(f)


def nef_three_subifds():
    """A NEF whose IFD0 names three SubIFDs (the raw one second) and whose raw IFD sizes the data
    by the words before its byte counts and before XResolution's value."""
    f = bytearray(4096)
    _put(f, 0, b'II*\x00' + struct.pack('<I', 8))
    _put(f, 8, tiff_ifd([(271, 2, 6, 200), (330, 4, 3, 220), (34665, 4, 1, 300)]))
    _put(f, 200, b'NIKON\x00')
    _put(f, 220, struct.pack('<III', 900, 600, 950))
    _put(f, 300, tiff_ifd([(37500, 7, 200, 400)]))
    _put(f, 400, b'Nikon\x00\x02\x10\x00\x00' + b'II*\x00' + struct.pack('<I', 8))
    _put(f, 418, tiff_ifd([(4, 2, 8, 100)]))
    _put(f, 510, b'RAW')
    _put(f, 600, tiff_ifd([(256, 4, 1, 64), (257, 4, 1, 48), (273, 4, 2, 700), (279, 4, 2, 712), (282, 5, 1, 724)]))
    _put(f, 700, struct.pack('<III', 1000, 0, 1800) + struct.pack('<II', 400, 900))
    return bytes(f)


def tiff_with_thumbnail(big_endian=False):
    """A TIFF whose last IFD0 entry (a Photoshop block behind the strips) holds a JPEG thumbnail,
    with a date, a document name, a model and an EXIF IFD."""
    o = '>' if big_endian else '<'
    f = bytearray(4096)
    _put(f, 0, (b'MM\x00*' if big_endian else b'II*\x00') + struct.pack(o + 'I', 8))
    _put(f, 8, tiff_ifd([(256, 4, 1, 8), (257, 4, 1, 8), (269, 2, 16, 300), (272, 2, 12, 320), (306, 2, 20, 340),
                         (34665, 4, 1, 400), (273, 4, 1, 600), (279, 4, 1, 64), (34377, 7, 1000, 1200)],
                        0, big_endian))
    _put(f, 300, b'NEW picture.tiff')
    _put(f, 320, b'Quarvel Cam\x00')
    _put(f, 340, b'2013:05:01 10:20:30\x00')
    _put(f, 400, tiff_ifd([(36867, 2, 20, 340), (37510, 7, 64, 450)], 0, big_endian))
    _put(f, 1200, b'8BIM\x04\x0c' + bytes(26) + b'\xff\xd8\xff\xe0\x00\x10JFIF\x00' + bytes(300) + b'\xff\xd9')
    return bytes(f)


def midi(name=b'Quarvel tune', tracks=3):
    """A standard MIDI file: "MThd", then tracks, the first named by a track-name event."""
    data = b'MThd' + struct.pack('>IHHH', 6, 1, tracks, 96)
    for n in range(tracks):
        events = (b'\x00\xff\x03' + bytes([len(name)]) + name) if n == 0 else b''
        events += b'\x00\x90\x3c\x40\x60\x80\x3c\x00' * (20 + n) + b'\x00\xff\x2f\x00'
        data += b'MTrk' + struct.pack('>I', len(events)) + events
    return data


def dss(blocks=5):
    """DSS dictation: a 1536-byte header, then 512-byte blocks whose fourth byte is FF."""
    head = bytearray(1536)
    _put(head, 0, b'\x02dss')
    block = bytearray((i * 5) & 0xFF for i in range(512))
    block[3] = 0xFF
    return bytes(head) + bytes(block) * blocks + bytes(512)


def snd_archive():
    """A sound archive: "ElecbyteSnd" entries from 512, one holding a RIFF file whose last chunk
    is "data", then a raw entry whose length follows it."""
    head = bytearray(512)
    _put(head, 0, b'ElecbyteSnd\x00' + struct.pack('<I', 2))
    wav_data = bytes(range(20))
    riff = b'RIFF' + struct.pack('<I', 4 + 24 + 8 + 4) + b'WAVE' + b'fmt ' + struct.pack('<I', 16) + bytes(16)
    riff += b'data' + struct.pack('<I', len(wav_data)) + wav_data
    entry = struct.pack('<II', 0, len(riff)) + bytes(8) + riff
    raw = struct.pack('<I', 300) + bytes(296)
    return bytes(head) + entry + raw + bytes(64)


def dot_snd_archive():
    """The ".snd" form of the archive: its header names where the entries begin."""
    head = bytearray(96)
    _put(head, 0, b'.snd' + struct.pack('>II', 0, 64))
    riff = b'RIFF' + struct.pack('<I', 100) + b'WAVE' + bytes(96)
    return bytes(head) + struct.pack('<II', 0, len(riff)) + bytes(8) + riff + bytes(64)


def sound_vision():
    """A Sound Vision file: the record table, a "Sound Vision" record that names itself, the table's
    end mark, then JUNK and LIST chunks."""
    f = bytearray(4096)
    _put(f, 0, b'\x49\x49\x8a\x00' + struct.pack('<I', 1024))
    _put(f, 174, struct.pack('<I', 512))
    _put(f, 198, struct.pack('<I', 2000))
    _put(f, 512, b'Sound Vision')
    _put(f, 512 + 174, struct.pack('<I', 512))
    _put(f, 1024, struct.pack('<H', 100))
    _put(f, 1032, struct.pack('<I', 1100))
    _put(f, 1100, b'\xfe\x00')
    _put(f, 2000, b'\x02\x02')
    return bytes(f)


def sound_vision_riff():
    """The RIFF form: JUNK, a skipped block of FF, LIST and idx1 chunks from byte 148."""
    f = bytearray(148)
    _put(f, 0, b'RIFF' + struct.pack('<I', 1000) + b'AVI ')
    body = b'JUNK' + struct.pack('<I', 20) + bytes(20)
    body += b'\xff' * 4 + bytes(60) + b'LIST' + struct.pack('<I', 12) + bytes(12)
    body += b'idx1' + struct.pack('<I', 16) + bytes(16)
    return bytes(f) + body + bytes(64)


def aiff_annotated():
    """An AIFF with an "ANNO" chunk holding a date and a "(c) " chunk holding a title."""
    comm = b'COMM' + struct.pack('>I', 18) + struct.pack('>hIh', 1, 100, 16) + b'\x40\x0e\xac\x44' + bytes(6)
    anno = b'ANNO' + struct.pack('>I', 30) + b'recorded 2013-05-01 10-20-30\x00\x00'
    copy = b'(c) ' + struct.pack('>I', 12) + b'Quarvel song'
    ssnd = b'SSND' + struct.pack('>I', 208) + bytes(208)
    body = b'AIFF' + comm + anno + copy + ssnd
    return b'FORM' + struct.pack('>I', len(body)) + body


def ogg_checksum(page):
    """The CRC-32 of an Ogg page (polynomial 04C11DB7, not reflected), its checksum field zero."""
    crc = 0
    for b in page:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def ogg_page(serial, sequence, packet, flags=0):
    segments = []
    left = len(packet)
    while left >= 255:
        segments.append(255)
        left -= 255
    segments.append(left)
    page = (b'OggS' + bytes([0, flags]) + struct.pack('<qIII', 0, serial, sequence, 0) + bytes([len(segments)]) +
            bytes(segments) + packet)
    return page[:22] + struct.pack('<I', ogg_checksum(page)) + page[26:]


def vorbis_comments(vendor, comments):
    data = struct.pack('<I', len(vendor)) + vendor + struct.pack('<I', len(comments))
    for c in comments:
        data += struct.pack('<I', len(c)) + c
    return data + b'\x01'


def ogg_vorbis(vendor=b'Xiph.Org libVorbis I 20130501', comments=(b'ARTIST=someone', b'title=Quarvel')):
    """An Ogg Vorbis stream: the identification header, the comment header (an encoder text with
    a date, a title) and audio pages."""
    ident = b'\x01vorbis' + struct.pack('<IBIiii', 0, 2, 44100, 0, 128000, 0) + b'\xb8\x01'
    pages = ogg_page(7, 0, ident, 2) + ogg_page(7, 1, b'\x03vorbis' + vorbis_comments(vendor, comments))
    for n in range(4):
        pages += ogg_page(7, 2 + n, bytes((n + i) & 0xFF for i in range(300)))
    return pages


def ogg_theora(vendor=b'Xiph.Org libtheora 1.1 20090822', comments=(b'TITLE=Quarvel clip',)):
    """An Ogg Theora stream: its identification header, then a Vorbis comment header of a Xiph
    encoder (title and date) and data pages."""
    ident = b'\x80theora' + bytes([3, 2, 1]) + bytes(35)
    pages = ogg_page(9, 0, ident, 2) + ogg_page(9, 1, b'\x03vorbis' + vorbis_comments(vendor, comments))
    for n in range(3):
        pages += ogg_page(9, 2 + n, bytes((n * 3 + i) & 0xFF for i in range(400)))
    return pages


def caf(with_pakt=True):
    """A Core Audio file: "desc", "pakt" with the frame count and "data"."""
    data = b'caff' + struct.pack('>HH', 1, 0)
    data += b'desc' + struct.pack('>Q', 32) + bytes(32)
    if with_pakt:
        data += b'pakt' + struct.pack('>Q', 24) + struct.pack('>QQii', 10, 44100 * 75, 0, 0)
    data += b'free' + struct.pack('>Q', 8) + bytes(8)
    data += b'data' + struct.pack('>Q', 404) + struct.pack('>I', 0) + bytes(400)
    return data


def dng_tiled(big_endian=False):
    """A DNG whose IFD0 names its raw IFD by tag 0xC62A (no SubIFDs) and an XMP packet behind the
    data; the raw IFD holds tiles, a linearisation table, black levels and a crop size."""
    o = '>' if big_endian else '<'
    f = bytearray(4096)
    _put(f, 0, (b'MM\x00*' if big_endian else b'II*\x00') + struct.pack(o + 'I', 8))
    _put(f, 8, tiff_ifd([(50706, 1, 4, 0x00000401 if not big_endian else 0x01040000), (271, 2, 6, 200),
                         (306, 2, 20, 220), (700, 7, 300, 3000), (0xC62A, 4, 1, 1000)], 0, big_endian))
    _put(f, 200, b'Canon\x00')
    _put(f, 220, b'2013:05:01 10:20:30\x00')
    _put(f, 1000, tiff_ifd([(256, 4, 1, 64), (257, 4, 1, 48), (324, 4, 4, 1200), (325, 4, 4, 1216),
                            (50714, 4, 4, 1240), (50712, 3, 10, 1300), (50720, 4, 2, 1400)], 0, big_endian))
    _put(f, 1200, struct.pack(o + 'IIII', 1500, 1700, 1900, 2000))
    _put(f, 1216, struct.pack(o + 'IIII', 100, 100, 100, 100))
    _put(f, 1296, struct.pack(o + 'I', 500))
    _put(f, 1400, struct.pack(o + 'II', 60, 40))
    _put(f, 3000, b'<x:xmpmeta xmlns:x="adobe:ns:meta/"></x:xmpmeta>')
    return bytes(f)


def dng_strips(big_endian=False):
    """A DNG with two SubIFDs (the raw IFD with three strips and a rational crop size, the second
    with a preview strip) and Adobe private data holding a maker note."""
    o = '>' if big_endian else '<'
    f = bytearray(4096)
    _put(f, 0, (b'MM\x00*' if big_endian else b'II*\x00') + struct.pack(o + 'I', 8))
    _put(f, 8, tiff_ifd([(50706, 1, 4, 0x00000401 if not big_endian else 0x01040000), (271, 2, 6, 200),
                         (330, 4, 2, 240), (50740, 1, 64, 2600), (700, 7, 100, 3500)], 0, big_endian))
    _put(f, 200, b'Canon\x00')
    _put(f, 240, struct.pack(o + 'II', 600, 800))
    _put(f, 600, tiff_ifd([(256, 4, 1, 64), (257, 4, 1, 48), (50720, 5, 2, 700), (273, 4, 3, 720),
                           (279, 4, 3, 740)], 0, big_endian))
    _put(f, 700, struct.pack(o + 'IIII', 60, 1, 40, 1))
    _put(f, 720, struct.pack(o + 'III', 1000, 1300, 1600))
    _put(f, 740, struct.pack(o + 'III', 300, 300, 300))
    _put(f, 800, tiff_ifd([(273, 4, 1, 1900), (279, 4, 1, 600)], 0, big_endian))
    _put(f, 1900, b'\xff\xd8\xff\xe0')
    _put(f, 2600, b'Adobe\x00MakN\x00' + struct.pack('>I', 40) + (b'MM' if big_endian else b'II') +
         struct.pack('>I', 2700) + bytes(16))
    return bytes(f)


def ebml_vint8(value):
    return b'\x01' + value.to_bytes(7, 'big')


def matroska(segment_at=40, title=b'Quarvel holiday film'):
    """A Matroska file: the EBML header, the Segment at 40 (or right behind a header of another
    length), and the segment information with the 20 bytes of title before its Duration."""
    if segment_at == 40:
        head = b'\x1a\x45\xdf\xa3' + bytes(36)
    else:
        head = b'\x1a\x45\xdf\xa3' + bytes([0x80 | (segment_at - 5)]) + bytes(segment_at - 5)
    seg = b'\x18\x53\x80\x67' + ebml_vint8(3000)
    # The segment information 23 bytes into the segment: its own length at +7, a Duration element.
    info = bytearray(120)
    info[0:4] = b'\x15\x49\xa9\x66'
    info[5] = 100
    info[7:9] = struct.pack('>H', 90)
    info[40:60] = title[:20].ljust(20, b' ')
    info[60:62] = b'\x44\x89'
    body = seg + bytes(23 - len(seg)) + bytes(info)
    return head + body + bytes(3000 - len(body) + 12)


def realmedia():
    """A RealMedia file: ".RMF", PROP with the play time, MDPR with a creation date, DATA, then a
    chain of two indexes."""
    rmf = b'.RMF' + struct.pack('>IHII', 18, 0, 0, 4)
    prop = b'PROP' + struct.pack('>I', 50) + bytes(22) + struct.pack('>I', 125000) + bytes(16)
    value = b'5/1/2013 10:20:30'
    mdpr_body = bytes(8) + b'Creation Date' + struct.pack('>I', 2) + struct.pack('>H', len(value)) + value
    mdpr_body += b'Modification Date' + struct.pack('>I', 2) + struct.pack('>H', len(value)) + value
    mdpr = b'MDPR' + struct.pack('>I', 8 + len(mdpr_body)) + mdpr_body
    data = b'DATA' + struct.pack('>I', 208) + bytes(200)
    head = rmf + prop + mdpr + data
    first = len(head)
    second = first + 20 + 14 * 2
    indx1 = b'INDX' + struct.pack('>IHIHI', 20 + 28, 0, 2, 0, second) + bytes(28)
    indx2 = b'INDX' + struct.pack('>IHIHI', 20 + 42, 0, 3, 0, 0) + bytes(42)
    return head + indx1 + indx2


def asf(header_length=700, one_codec=False):
    """An ASF file: the header object holding file properties, a codec list and a content
    description, then the data object (far behind the first read when the header is long)."""
    guid_header = bytes.fromhex('3026B2758E66CF11A6D900AA0062CE6C')
    guid_data = bytes.fromhex('3626B2758E66CF11A6D900AA0062CE6C')
    props = bytes.fromhex('A1DCAB8C47A9CF118EE400C00C205365') + bytes(24) + struct.pack('<Q', header_length + 2000)
    codecs = bytes.fromhex('4052D1861D31D011A3A400A0C90348F6') + bytes(24) + struct.pack('<I', 1 if one_codec else 2)
    title = 'Quarvel clip'.encode('utf-16-le') + b'\x00\x00'
    content = bytes.fromhex('3326B2758E66CF11A6D900AA0062CE6C') + bytes(8) + struct.pack('<HHHHH', len(title), 0, 0, 0, 0)
    content += title
    objects = props + codecs + content
    header = guid_header + struct.pack('<Q', header_length) + struct.pack('<I', 3) + b'\x01\x02' + objects
    header += bytes(header_length - len(header))
    data = guid_data + bytes(8) + struct.pack('<Q', 1000) + bytes(1000)
    return header + data


def eps_version(version, showpage=True):
    """A text EPS of version 1.2 or 2.0: a title and the body's end."""
    body = b'%!PS-Adobe-2.0 ' + b'EPSF-' + version + b'\n%%Title: holiday.eps\n%%BoundingBox: 0 0 10 10\n'
    body += b'0 0 moveto\n' * 20 + (b'showpage\n' if showpage else b'') + b'%%EOF\n'
    return body


def dos_eps(ps_first=True):
    """A DOS EPS: the binary header, the PostScript with a title, and a TIFF preview."""
    ps = eps_version(b'3.0')
    tiff = b'II*\x00' + struct.pack('<I', 8) + bytes(200)
    if ps_first:
        ps_at, tiff_at = 32, 32 + len(ps)
    else:
        tiff_at, ps_at = 32, 32 + len(tiff)
    head = b'\xc5\xd0\xd3\xc6' + struct.pack('<IIIIIIH', ps_at, len(ps), 0, 0, tiff_at, len(tiff), 0xFFFF)
    parts = {ps_at: ps, tiff_at: tiff}
    return head + b''.join(parts[k] for k in sorted(parts))


def dv_copy_of_three():
    """The head of a 525-line DV frame in 40,000 bytes: three copies make one 120,000-byte frame,
    so a medium of repeated copies holds a frame start at every frame."""
    head = bytearray(40000)
    _put(head, 0, b'\x1f\x07\x00\x3f')
    for at in range(80, 40000, 80):
        head[at] = 0x5a
    return bytes(head)


def psd_with_slices(name='Quarvel slices'):
    """A Photoshop file: 3 channels of 4 x 4, its resources holding the slices block (1050) with
    its name, no layers, raw image data."""
    head = b'8BPS' + struct.pack('>H', 1) + bytes(6) + struct.pack('>HIIHH', 3, 4, 4, 8, 3)
    text = name.encode('utf-16-be')
    slices = struct.pack('>I', 6) + struct.pack('>iiii', 0, 0, 4, 4) + struct.pack('>I', len(name)) + text + bytes(8)
    block = b'8BIM' + struct.pack('>H', 1050) + b'\x00\x00' + struct.pack('>I', len(slices)) + slices
    if len(slices) & 1:
        block += b'\x00'
    other = b'8BIM' + struct.pack('>H', 1005) + b'\x00\x00' + struct.pack('>I', 16) + bytes(16)
    resources = other + block
    data = struct.pack('>I', 0) + struct.pack('>I', len(resources)) + resources
    data += struct.pack('>I', 0) + struct.pack('>H', 0) + bytes(3 * 4 * 4)
    return head + data


def bmp_os2_v2(width=20, height=10, bits=24):
    """A BMP whose 16-byte header (OS/2 2.x, short form) gives the size from its pixels."""
    row = (width * bits // 8 + 3) & ~3
    header = struct.pack('<IIIHH', 16, width, height, 1, bits)
    offset = 14 + len(header)
    return b'BM' + struct.pack('<IHHI', 0, 0, 0, offset) + header + bytes(row * height)


def header_record(name, ext, offset, signature, format_id, size_kb=0, builtin=1, group=6, enabled=1):
    """One 321-byte record of "HeaderFile.cfg" (big-endian numbers, as the loader reads them)."""
    r = bytearray(321)
    r[8:8 + len(name)] = name
    struct.pack_into('>H', r, 268, len(name))
    r[272:272 + len(ext)] = ext
    struct.pack_into('>H', r, 288, len(ext))
    struct.pack_into('>I', r, 292, offset)
    r[296] = len(signature)
    r[297:297 + len(signature)] = signature
    r[312], r[313], r[314] = enabled, 1, format_id
    struct.pack_into('>I', r, 315, size_kb)
    r[319], r[320] = builtin, group
    return bytes(r)
