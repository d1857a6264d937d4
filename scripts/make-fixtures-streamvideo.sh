#!/bin/sh
# Makes the small real stream and packet video files the stream-video recogniser tests read, into
# tests/fixtures/streamvideo/. The outputs are committed, so the tests need no ffmpeg; run this again
# only to remake them. The DV file (two 120,000-byte frames) is stored compressed in the form
# qUncompress reads (4-byte big-endian length, then zlib).
set -eu

out=$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/streamvideo
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
cd "$tmp"

ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video="-f lavfi -i testsrc=size=32x32:rate=25:duration=0.4"

# MPEG-1 program stream (12-byte packs and a system header) and MPEG-1 video elementary stream.
ff $video -c:v mpeg1video -q:v 10 -f mpeg -fflags +bitexact "$out/mpeg1.mpg"
ff $video -c:v mpeg1video -q:v 10 -f mpeg1video -fflags +bitexact "$out/es.m1v"
# MPEG-2 program streams (14-byte packs): the VOB muxer, and the DVD muxer with its navigation packets.
ff $video -c:v mpeg2video -q:v 10 -f vob -fflags +bitexact "$out/mpeg2.vob"
ff $video -c:v mpeg2video -q:v 10 -f dvd -fflags +bitexact "$out/dvd.mpg"
# 192-byte-packet transport stream: service table, association table, then the program map with
# the "HDMV" registration descriptor.
ff $video -c:v mpeg2video -q:v 10 -f mpegts -mpegts_m2ts_mode 1 -fflags +bitexact "$out/clip.m2ts"
# NTSC DV: 720x480, 4:1:1, 120,000-byte frames starting 1F 07 00 3F.
ff -f lavfi -i testsrc=size=720x480:rate=30000/1001 -frames:v 2 -pix_fmt yuv411p -f dv -fflags +bitexact ntsc.dv
python3 - ntsc.dv "$out/ntsc.dv.qz" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(struct.pack(">I", len(data)) + zlib.compress(data, 9))
PY
