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
