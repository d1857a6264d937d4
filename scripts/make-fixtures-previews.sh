#!/bin/bash
# Makes the fixtures of the preview tests (tests/fixtures/previews/):
#   gradient-9000x6000.jpg  a 54-megapixel JPEG (too large to decode at full size within Qt's
#                           allocation limit; it previews only when decoded at the size shown)
#   fat32.img.qz            a FAT32 volume (Qt's qCompress format) holding flat-colour photos in
#                           five formats, the gradient, a 12-megapixel plasma JPEG, 520 tiny JPEGs
#                           in /Tiny (the colour of t0001.jpg .. t0520.jpg is entry (n - 1) % 8 of
#                           the palette below), a PNG written after them (so a raw scan meets it
#                           after more than a hundred photos) and a photo removed with mdel
#   mbr.bin                 the first sector of a disk that holds that volume from sector 2048
#   manifest.txt            path, colour (#rrggbb) and size of each flat-colour photo
# Needs mkfs.fat, mtools, ImageMagick, sfdisk and python3.
set -euo pipefail
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1
here=$(cd "$(dirname "$0")/.." && pwd)
out="$here/tests/fixtures/previews"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

palette=("#e07020" "#8030c0" "#20a0e0" "#c02040" "#40c060" "#e0e040" "#404040" "#f0a0c0")
stamp="2015-06-23 14:05:06"

convert -size 9000x6000 "gradient:#2040e0-#e0a020" -quality 60 "$out/gradient-9000x6000.jpg"
convert -seed 7 -size 4000x3000 plasma:fractal -quality 40 "$work/plasma.jpg"
: >"$out/manifest.txt"
flat() { # name colour format
    convert -size 64x48 "xc:$2" -quality 95 "$work/$1"
    printf '%s\t%s\t%s\n' "$1" "$2" "$(stat -c %s "$work/$1")" >>"$out/manifest.txt"
}
flat red.jpg "#d02020"
flat green.png "#20b040"
flat blue.bmp "#2040d0"
flat yellow.gif "#e0d020"
flat cyan.tif "#20c0c0"
flat removed.jpg "#c020c0"
flat late.png "#6080a0"
mkdir "$work/Tiny"
for n in $(seq 1 520); do
    convert -size 16x16 "xc:${palette[$(((n - 1) % 8))]}" -quality 90 "$work/Tiny/$(printf 't%04d.jpg' "$n")"
done
touch -d "$stamp" "$work"/*.* "$work"/Tiny/*

img="$work/fat32.img"
mkfs.fat --invariant -C -F 32 -s 1 -n PREVIEWS "$img" 40960 >/dev/null
for f in red.jpg green.png blue.bmp yellow.gif cyan.tif removed.jpg plasma.jpg; do
    mcopy -m -i "$img" "$work/$f" "::/$f"
done
mcopy -m -i "$img" "$out/gradient-9000x6000.jpg" ::/gradient.jpg
mcopy -m -i "$img" -s "$work/Tiny" ::/
mcopy -m -i "$img" "$work/late.png" ::/late.png
mdel -i "$img" ::/removed.jpg
python3 - "$img" "$out/fat32.img.qz" <<'PY'
import sys, zlib, struct
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(struct.pack(">I", len(data)) + zlib.compress(data, 9))
PY

# The disk: an MBR with one FAT32 (LBA) partition of the volume's size from sector 2048.
sectors=$(($(stat -c %s "$img") / 512))
truncate -s $(((2048 + sectors) * 512)) "$work/disk.img"
echo "2048,$sectors,c" | sfdisk --quiet --label dos "$work/disk.img" >/dev/null
head -c 512 "$work/disk.img" >"$out/mbr.bin"
