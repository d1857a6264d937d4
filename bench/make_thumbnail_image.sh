#!/bin/bash
# The medium of bench_thumbnails: 1,000 camera-sized JPEGs (50 plasma pictures of 12 megapixels,
# each 20 times) in one folder of a FAT32 volume, and a disk holding that volume from sector 2048 (for the raw
# scan). Needs ImageMagick, mkfs.fat, mtools and sfdisk.
#
#   bench/make_thumbnail_image.sh <folder>     makes <folder>/photos.img and <folder>/disk.img
set -euo pipefail
export MTOOLS_SKIP_CHECK=1
out=${1:?usage: make_thumbnail_image.sh <folder>}
mkdir -p "$out/pictures"
for n in $(seq -w 1 50); do
    [ -s "$out/pictures/p$n.jpg" ] ||
        convert -seed "$n" -size 4000x3000 plasma:fractal -blur 0x1 -quality 92 "$out/pictures/p$n.jpg"
done
bytes=$(du -cb "$out"/pictures/*.jpg | tail -1 | cut -f1)
kib=$((bytes * 20 / 1024 * 11 / 10 + 65536))
img="$out/photos.img"
rm -f "$img"
mkfs.fat -C -F 32 -s 64 -n BENCH "$img" "$kib" >/dev/null
mmd -i "$img" ::/DCIM ::/DCIM/100CANON
for copy in $(seq -w 1 20); do
    for n in $(seq -w 1 50); do
        mcopy -i "$img" "$out/pictures/p$n.jpg" "::/DCIM/100CANON/IMG_$copy$n.JPG"
    done
done
sectors=$(($(stat -c %s "$img") / 512))
rm -f "$out/disk.img"
truncate -s $(((2048 + sectors) * 512)) "$out/disk.img"
echo "2048,$sectors,c" | sfdisk --quiet --label dos "$out/disk.img" >/dev/null
dd if="$img" of="$out/disk.img" bs=1M seek=1 conv=notrunc status=none
