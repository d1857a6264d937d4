#!/bin/sh
# Makes the small media files the FAT scanner tests put on their images (tests/fixtures/fat/).
# The test images themselves are built by the tests with mkfs.fat and mtools, which CI installs;
# ImageMagick and ffmpeg are needed only to remake these files.
#
# To cross-check a listing by hand, build an image the way the tests do and compare with
# The Sleuth Kit:
#   mkfs.fat -C -F 32 -S 512 -s 1 /tmp/v.img 65536
#   MTOOLS_SKIP_CHECK=1 mcopy -i /tmp/v.img tests/fixtures/fat/sunset.jpg ::/
#   MTOOLS_SKIP_CHECK=1 mdel -i /tmp/v.img ::/sunset.jpg
#   fls -r -d /tmp/v.img
set -eu
out="$(dirname "$0")/../tests/fixtures/fat"
mkdir -p "$out"
cd "$out"

convert -size 320x240 plasma:orange-navy -seed 3 -strip -quality 90 sunset.jpg
convert -size 40x40 plasma:fractal -seed 7 -strip -quality 70 beach.jpg
convert -size 32x24 xc:teal -fill white -draw "circle 16,12 16,4" -strip shell.png
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=440:duration=2" -ac 1 -ar 22050 \
    -codec:a libmp3lame -b:a 32k -id3v2_version 3 -metadata title=Tone tone.mp3
ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=660:duration=0.1" -ac 1 -ar 8000 \
    -codec:a pcm_u8 chirp.wav
ls -l sunset.jpg beach.jpg shell.png tone.mp3 chirp.wav
