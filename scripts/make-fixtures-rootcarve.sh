#!/bin/sh
# Makes the exFAT fixture of the carving past an unreadable root (tests/resume/tst_rootunreadable):
# a volume whose photos lie in pieces between other files, as a card's do once files were deleted
# between them. The FAT volumes of those tests are made by the tests themselves (mtools); an exFAT
# volume needs a mount, so it is made here. Needs root and /dev/fuse (exfat-fuse), mkfs.exfat and
# python3; takes the photos of tests/fixtures/layouts.
#
#   exfat-fragmented-photos.img.qz  8 MiB, mkfs.exfat (4 KiB clusters), the photos in /DCIM: P1, a
#                                   one-cluster file, P2, that file deleted, P3 (its first cluster in
#                                   the gap, the rest after P2); then 24 one-cluster files in /FILL
#                                   with every other one deleted, and P4 to P9, each in two of those
#                                   gaps. Fragmented files are chained through the FAT; P1 and P2 lie
#                                   in one run each without a chain.
#
# The image is stored in the layout qUncompress reads (a big-endian length and a zlib stream).
set -eu
export LC_ALL=C.UTF-8 TZ=UTC
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/tests/fixtures/layouts"
work="$(mktemp -d)"
cleanup() {
    mountpoint -q "$work/m" && umount "$work/m"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/m"
m="$work/m"
img="$work/exfat-fragmented-photos.img"

truncate -s 8M "$img"
mkfs.exfat "$img" >/dev/null
mount -t exfat-fuse -o loop "$img" "$m"
mkdir "$m/DCIM"
photo() { # photo <n>
    cat "$out/photo$1.jpg" >"$m/DCIM/IMG_000$1.JPG"
    sync
}
photo 1
head -c 4096 /dev/zero | tr '\0' 'G' >"$m/DCIM/GAP.BIN"
sync
photo 2
rm "$m/DCIM/GAP.BIN"
sync
photo 3
mkdir "$m/FILL"
i=1
while [ "$i" -le 24 ]; do
    head -c 4096 /dev/zero | tr '\0' 'F' >"$m/FILL/F$i.BIN"
    i=$((i + 1))
done
sync
i=1
while [ "$i" -le 24 ]; do
    rm "$m/FILL/F$i.BIN"
    i=$((i + 2))
done
sync
for i in 4 5 6 7 8 9; do
    photo "$i"
done
umount "$m"
fsck.exfat -n "$img" >/dev/null
python3 -c 'import sys, zlib, struct
d = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(struct.pack(">I", len(d)) + zlib.compress(d, 9))' "$img" "$out/exfat-fragmented-photos.img.qz"
