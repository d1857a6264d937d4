#!/bin/sh
# Makes the small real files of the container video recogniser tests (ASF, Matroska and WebM, Ogg
# video, RealMedia, MXF) into tests/fixtures/containervideo/, and those of the EPS and InDesign
# tests into tests/fixtures/documents/. The outputs are committed, so the tests need none of these
# tools; run this again only to remake them (ffmpeg, ghostscript, python3).
set -eu

fixtures=$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures
out=$fixtures/containervideo
docs=$fixtures/documents
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out" "$docs"
cd "$tmp"

# Five 16x16 frames of a test pattern and a short tone; bit-exact so the outputs repeat.
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video="-f lavfi -i testsrc=size=16x16:rate=5:duration=1"
audio="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5"

# ASF: a video with a title (two codecs) and an audio file whose description names only an author
# (one codec).
ff $video $audio -c:v wmv2 -c:a wmav2 -b:a 32k -metadata title=Holiday -fflags +bitexact "$out/movie.wmv"
ff $audio -c:a wmav2 -b:a 32k -metadata author=Ann -fflags +bitexact "$out/song.wma"
# Matroska (the Segment at byte 40) and WebM (its shorter document type puts it at 36).
ff $video -c:v mpeg4 -q:v 10 -fflags +bitexact "$out/movie.mkv"
ff $video -c:v libvpx -b:v 50k -fflags +bitexact "$out/movie.webm"
# Ogg Theora.
ff $video -c:v libtheora -q:v 3 -fflags +bitexact "$out/movie.ogv"
# MXF (OP1a needs a broadcast frame rate); its packets use the BER length forms 81, 82 and 83.
ff -f lavfi -i testsrc=size=16x16:rate=25:duration=0.2 -c:v mpeg2video -q:v 10 -fflags +bitexact \
    "$out/movie.mxf"

# RealMedia: ffmpeg writes no index, and its DATA chunk claims 10 bytes more than it wrote. Set the
# DATA length to what is there and close the file with an index of one record, as RealNetworks'
# own tools do.
ff -f lavfi -i testsrc=size=32x32:rate=5:duration=1 -c:v rv10 -q:v 10 -fflags +bitexact -f rm movie.rm
python3 - movie.rm "$out/movie.rm" <<'EOF'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(b'DATA')
data[at + 4:at + 8] = struct.pack('>I', len(data) - at)
index = b'INDX' + struct.pack('>IHIHI', 20 + 14, 0, 1, 0, 0)
index += struct.pack('>HIII', 0, 0, at + 18, 0)
open(sys.argv[2], 'wb').write(bytes(data) + index)
EOF

# EPS: Ghostscript's eps2write (version 3.0; its prolog holds "(%%EOF)" inside a line of code),
# with a fixed creation date so the output repeats.
cat >picture.ps <<'EOF'
%!PS-Adobe-3.0
%%BoundingBox: 0 0 40 40
%%EndComments
newpath 5 5 moveto 35 5 lineto 20 35 lineto closepath 0.2 0.4 0.8 setrgbcolor fill
showpage
EOF
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=eps2write -sOutputFile=picture.eps picture.ps
sed "s/^%%CreationDate: .*/%%CreationDate: D:20100304141100Z/" picture.eps >"$docs/picture.eps"
# DOS EPS: the binary header, the same PostScript with a title line, and a TIFF preview behind it.
sed "1a %%Title: logo.eps" "$docs/picture.eps" >titled.eps
ff -f lavfi -i testsrc=size=8x8 -frames:v 1 -fflags +bitexact preview.tif
python3 - titled.eps preview.tif "$docs/dos.eps" <<'EOF'
import struct, sys
ps = open(sys.argv[1], 'rb').read()
tiff = open(sys.argv[2], 'rb').read()
header = b'\xc5\xd0\xd3\xc6' + struct.pack('<IIIIII', 30, len(ps), 0, 0, 30 + len(ps), len(tiff)) + b'\xff\xff'
open(sys.argv[3], 'wb').write(header + ps + tiff)
EOF

# InDesign (no Debian tool writes it): 4096-byte pages, the page-number blocks at 32,768 and
# 36,864 naming page 11 as the last, and the XMP packet that closes the file in page 12.
python3 - "$docs/plain.indd" <<'EOF'
import struct, sys
doc = bytearray(13 * 4096)
doc[0:16] = bytes.fromhex('0606EDF5D81D46E5BD31EFE7FE74B71D')
doc[16:24] = b'DOCUMENT'
doc[24] = 1
for block, pages in ((32768, (1, 2, 3, 11)), (36864, (4, 5, 6))):
    for k, page in enumerate(pages):
        doc[block + 128 + 4 * k:block + 132 + 4 * k] = struct.pack('<I', page)
packet = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>'
          b'<x:xmpmeta xmlns:x="adobe:ns:meta/"></x:xmpmeta>' + b' ' * 400 + b'<?xpacket end="w"?>')
start = 12 * 4096
doc[start + 32:start + 36] = struct.pack('<I', len(packet))
doc[start + 36:start + 36 + len(packet)] = packet
open(sys.argv[1], 'wb').write(bytes(doc))
EOF
