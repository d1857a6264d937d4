#!/bin/bash
# Makes the fixtures of the cover-flow and player tests (tests/fixtures/media/):
#   song.mp3, tone.wav      3-second tones (ffmpeg, sox)
#   clip.mp4                3 seconds of H.264 video with AAC sound, "moov" first (+faststart)
#   clip.wmv, clip.mpg      the same picture as WMV/WMA in ASF and as MPEG-1 in MPEG-PS
#   flow.img.qz             a FAT32 volume (Qt's qCompress format): /Photos holds 30 flat-colour
#                           photos p01.jpg .. p30.jpg (colour n is in photos.txt), /Media the five
#                           media files above, big.wav (12 MiB of silence), big.mp4 (clip.mp4
#                           followed by a "free" box that makes it 16 MiB), and from the recogniser
#                           fixtures song.ogg (Vorbis), song.m4a (AAC), clip.mov, clip.avi and
#                           tone.caf (Core Audio, which no installed demuxer reads)
#   photos.txt              name and colour (#rrggbb) of each photo
# Needs ffmpeg, sox, ImageMagick, mkfs.fat, mtools and python3.
set -euo pipefail
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/fixtures/media"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
ff() { ffmpeg -hide_banner -loglevel error -y "$@"; }

ff -f lavfi -i "sine=frequency=440:duration=3" -c:a libmp3lame -b:a 32k -map_metadata -1 "$out/song.mp3"
sox -n -r 8000 -b 16 -c 1 "$out/tone.wav" synth 3 sine 660 vol 0.5
ff -f lavfi -i "testsrc=size=160x120:rate=10:duration=3" -f lavfi -i "sine=frequency=330:duration=3" \
    -c:v libx264 -preset veryslow -crf 35 -pix_fmt yuv420p -c:a aac -b:a 24k -movflags +faststart \
    -map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact "$out/clip.mp4"
ff -f lavfi -i "testsrc=size=160x120:rate=10:duration=3" -f lavfi -i "sine=frequency=330:duration=3" \
    -c:v wmv2 -b:v 64k -c:a wmav2 -b:a 32k -map_metadata -1 -fflags +bitexact "$out/clip.wmv"
ff -f lavfi -i "testsrc=size=160x120:rate=25:duration=3" -f lavfi -i "sine=frequency=330:duration=3" \
    -c:v mpeg1video -b:v 64k -c:a mp2 -b:a 64k -map_metadata -1 -fflags +bitexact -f mpeg "$out/clip.mpg"

mkdir -p "$work/Photos" "$work/Media"
: >"$out/photos.txt"
for n in $(seq 1 30); do
    colour=$(printf '#%02x%02x%02x' $(((n * 47) % 200 + 40)) $(((n * 83) % 200 + 40)) $(((n * 29) % 200 + 40)))
    name=$(printf 'p%02d.jpg' "$n")
    "$convert" -size 96x72 "xc:$colour" -quality 95 "$work/Photos/$name"
    printf '%s\t%s\n' "$name" "$colour" >>"$out/photos.txt"
done
cp "$out"/song.mp3 "$out"/tone.wav "$out"/clip.mp4 "$out"/clip.wmv "$out"/clip.mpg "$work/Media/"
fixtures="$here/tests/fixtures"
cp "$fixtures/audio/vorbis.ogg" "$work/Media/song.ogg"
cp "$fixtures/video/ipod.m4a" "$work/Media/song.m4a"
cp "$fixtures/video/title.mov" "$work/Media/clip.mov"
cp "$fixtures/video/plain.avi" "$work/Media/clip.avi"
cp "$fixtures/audio/tone.caf" "$work/Media/tone.caf"
sox -D -n -r 44100 -b 16 -c 2 "$work/Media/big.wav" synth 71.33 sine 220 vol 0
python3 - "$out/clip.mp4" "$work/Media/big.mp4" <<'PY'
import sys, struct
clip = open(sys.argv[1], "rb").read()
pad = 16 * 1024 * 1024 - len(clip)
open(sys.argv[2], "wb").write(clip + struct.pack(">I4s", pad, b"free") + bytes(pad - 8))
PY
touch -d "2016-07-14 10:20:30" "$work"/Photos/* "$work"/Media/*

img="$work/flow.img"
mkfs.fat --invariant -C -F 32 -s 1 -n COVERFLOW "$img" 81920 >/dev/null
mcopy -m -i "$img" -s "$work/Photos" "$work/Media" ::/
python3 - "$img" "$out/flow.img.qz" <<'PY'
import sys, zlib, struct
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(struct.pack(">I", len(data)) + zlib.compress(data, 9))
PY
