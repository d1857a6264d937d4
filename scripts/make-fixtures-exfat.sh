#!/bin/sh
# Makes the exFAT volume images of the exFAT scanner tests (tests/fixtures/exfat/*.img.qz).
#
# mkfs.exfat (exfatprogs) makes each volume; files are written through a loop mount with the FUSE
# driver (exfat-fuse), so this needs root and /dev/fuse. The images are stored compressed in the
# form qUncompress reads (4-byte big-endian length, then zlib), so the tests need neither root,
# FUSE nor the tools.
#
#   scripts/make-fixtures-exfat.sh                 remake the fixtures
#   scripts/make-fixtures-exfat.sh bench OUT N     an image of N files for bench/bench_exfat
#
# Cross-check a fixture by hand:
#   python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],"rb").read()[4:]))' \
#       tests/fixtures/exfat/small.img.qz > /tmp/small.img
#   fls -r -d /tmp/small.img; dump.exfat /tmp/small.img
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
media="$here/tests/fixtures/fat"
work="$(mktemp -d)"
trap 'umount "$work/m" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/m"

mountimg() { mount -t exfat-fuse -o loop "$1" "$work/m"; }
unmountimg() { sync; umount "$work/m"; }

compress() {
    python3 - "$1" "$2" <<'EOF'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(struct.pack(">I", len(data)) + zlib.compress(data, 9))
EOF
}

if [ "${1:-}" = bench ]; then
    out="$2"
    count="$3"
    rm -f "$out"
    truncate -s 1G "$out"
    mkfs.exfat "$out" >/dev/null
    mountimg "$out"
    i=0
    while [ "$i" -lt "$count" ]; do
        d="$work/m/D$((i / 200))"
        mkdir -p "$d"
        cp "$media/beach.jpg" "$d/IMG_$i.JPG"
        i=$((i + 1))
    done
    # Some deleted files and folders, as a used card has.
    rm -f "$work/m/D0/IMG_1"*.JPG
    rm -rf "$work/m/D1"
    unmountimg
    exit 0
fi

out="$here/tests/fixtures/exfat"
mkdir -p "$out"

# small.img: 8 MiB, 4 KiB clusters (sectors per cluster 8, which volume length / cluster count
# would give as 10). Root: a photo, a folder with a photo, a song and a text, a deleted photo, a
# folder whose photo and the folder itself were deleted, a photo in two fragments (FAT chain) and
# one written in one piece (no FAT chain), and a folder that keeps only a text and a deleted folder
# with a deleted photo (so the lost-folder pass shows that one under a stand-in for its parent).
img="$work/small.img"
truncate -s 8M "$img"
mkfs.exfat -L SMALL "$img" >/dev/null
mountimg "$img"
cp "$media/sunset.jpg" "$work/m/sunset.jpg"
mkdir "$work/m/DCIM"
cp "$media/beach.jpg" "$work/m/DCIM/beach.jpg"
cp "$media/tone.mp3" "$work/m/DCIM/tone.mp3"
echo "not a photo" > "$work/m/DCIM/notes.txt"
cp "$media/sunset.jpg" "$work/m/deleted.jpg"
mkdir "$work/m/GONE"
mkdir "$work/m/GONE/INNER"
cp "$media/beach.jpg" "$work/m/GONE/INNER/lost.jpg"
cp "$media/shell.png" "$work/m/GONE/shell.png"
mkdir "$work/m/KEEP" "$work/m/KEEP/OLD"
echo "a text" > "$work/m/KEEP/readme.txt"
cp "$media/beach.jpg" "$work/m/KEEP/OLD/old.jpg"
# Two fragments: the first half, another file after it, then the rest.
head -c 20000 "$media/sunset.jpg" > "$work/m/split.jpg"
sync
cp "$media/tone.mp3" "$work/m/spacer.mp3"
sync
tail -c +20001 "$media/sunset.jpg" >> "$work/m/split.jpg"
unmountimg
mountimg "$img"
rm "$work/m/deleted.jpg"
rm "$work/m/GONE/INNER/lost.jpg" "$work/m/GONE/shell.png"
rmdir "$work/m/GONE/INNER" "$work/m/GONE"
rm "$work/m/KEEP/OLD/old.jpg"
rmdir "$work/m/KEEP/OLD"
unmountimg
compress "$img" "$out/small.img.qz"

# clusters512.img: 4 MiB with 512-byte clusters (one sector per cluster) and one photo.
img="$work/c512.img"
truncate -s 4M "$img"
mkfs.exfat -c 512 "$img" >/dev/null
mountimg "$img"
cp "$media/beach.jpg" "$work/m/beach.jpg"
unmountimg
compress "$img" "$out/clusters512.img.qz"

ls -l "$out"
