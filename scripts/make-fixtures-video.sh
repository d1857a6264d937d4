#!/bin/sh
# Makes the small real movie files the video recogniser tests read, into tests/fixtures/video/.
# The outputs are committed, so the tests need no ffmpeg; run this again only to remake them.
set -eu

out=$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/video
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
cd "$tmp"

# Five 16x16 frames of a test pattern and a short tone; bit-exact so the outputs repeat.
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }
video="-f lavfi -i testsrc=size=16x16:rate=5:duration=1"
audio="-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.5"

# QuickTime with a title, MP4, MP4 with the index in front, M4V (the iPod muxer with video).
ff $video -c:v mpeg4 -q:v 10 -metadata title=Holiday -fflags +bitexact "$out/title.mov"
ff $video -c:v mpeg4 -q:v 10 -fflags +bitexact "$out/plain.mp4"
ff $video -c:v mpeg4 -q:v 10 -movflags +faststart -fflags +bitexact "$out/faststart.mp4"
ff $video -c:v mpeg4 -q:v 10 -f ipod -fflags +bitexact "$out/ipod.m4v"
# iPod audio, 3GPP and 3GPP2.
ff $audio -c:a aac -b:a 16k -f ipod -fflags +bitexact "$out/ipod.m4a"
ff $video -c:v h263 -s 128x96 -q:v 10 -fflags +bitexact "$out/movie.3gp"
ff $video -c:v h263 -s 128x96 -q:v 10 -fflags +bitexact "$out/movie.3g2"

# AVI (16x16, so its title part reads (16x16); the 32x16 one shows the height comes first).
ff $video -c:v mpeg4 -q:v 10 -fflags +bitexact "$out/plain.avi"
ff $video -s 32x16 -c:v mpeg4 -q:v 10 -fflags +bitexact "$out/wide.avi"
# Xvid and DivX: MPEG-4 part 2 with the codec named as the stream handler.
ff $video -c:v mpeg4 -q:v 10 -vtag xvid -fflags +bitexact "$out/xvid.avi"
ff $video -c:v mpeg4 -q:v 10 -vtag DIVX -fflags +bitexact "$out/divx.avi"
