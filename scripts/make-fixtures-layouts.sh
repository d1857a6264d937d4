#!/bin/sh
# Makes the fixtures of the layout tests (tests/resume/tst_volumelayouts): nine small photos, and
# exFAT volumes that the formatter laid out apart from its default, with the photos in /DCIM and the
# last of them deleted. The FAT volumes of those tests are made by the tests themselves (mkfs.fat and
# mtools); exFAT volumes need a mount, so they are made here. Needs root and /dev/fuse (exfat-fuse),
# mkfs.exfat, losetup, ImageMagick's convert and python3.
#
#   tests/fixtures/layouts/photo1.jpg .. photo9.jpg   120x90 JPEGs of ImageMagick's plasma, seeds 1-9
#   exfat-b2k.img.qz        8 MiB, mkfs.exfat -b 2K: FAT at 24 (16 sectors), heap at 40 (48 if it
#                           followed the FAT aligned to the FAT's offset), 4 KiB clusters
#   exfat-b2k-c512.img.qz   8 MiB, mkfs.exfat -b 2K -c 512: heap at 152 (168 by that rule), clusters
#                           of one sector; /DCIM also holds 100 empty files named first, so that it
#                           takes 21 clusters in a row (kept in one run) and entry sets run from one
#                           cluster into the next
#   exfat-4k.img.qz         16 MiB made on a loop device of 4096-byte sectors: a volume of 4096-byte
#                           sectors, which the program does not walk (it gets the sector scan)
#   exfat-c512.img.qz       32 MiB, mkfs.exfat -c 512: clusters of one sector, the bitmap in clusters
#                           2-16, the up-case table in 17-28, the root folder in 29
#
# The images are stored in the layout qUncompress reads (a big-endian length and a zlib stream).
# With names (e.g. "exfat-c512") only those images are made, from the photos already there.
set -eu
export LC_ALL=C.UTF-8 TZ=UTC
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/tests/fixtures/layouts"
work="$(mktemp -d)"
loop=""
cleanup() {
    mountpoint -q "$work/m" && umount "$work/m"
    [ -n "$loop" ] && losetup -d "$loop"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out" "$work/m"
m="$work/m"

pack() { # pack <image> <name>
    python3 -c 'import sys,zlib,struct; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(struct.pack(">I",len(d))+zlib.compress(d,9))' "$1" "$2"
}

wanted() { # wanted <name>: made in this run
    [ -z "$only" ] && return 0
    case " $only " in *" $1 "*) return 0 ;; esac
    return 1
}
only="$*"
if [ -z "$only" ]; then
    for i in 1 2 3 4 5 6 7 8 9; do
        convert -size 120x90 -seed "$i" plasma:fractal -quality 90 "$out/photo$i.jpg"
    done
fi

fill() { # fill <empty files>: the photos into /DCIM of the mounted volume, the ninth deleted again
    # The names first: the folder grows over the clusters after its first before any photo takes one.
    mkdir "$m/DCIM"
    n=0
    while [ "$n" -lt "$1" ]; do
        n=$((n + 1))
        : >"$m/DCIM/EMPTY$n.JPG"
    done
    for i in 1 2 3 4 5 6 7 8 9; do
        : >"$m/DCIM/IMG_000$i.JPG"
    done
    sync
    for i in 1 2 3 4 5 6 7 8 9; do
        cat "$out/photo$i.jpg" >"$m/DCIM/IMG_000$i.JPG"
        sync
    done
    rm "$m/DCIM/IMG_0009.JPG"
    sync
}

exfat() { # exfat <name> <size> <empty files> <mkfs options...>
    name=$1 size=$2 empty=$3
    shift 3
    img="$work/$name.img"
    truncate -s "$size" "$img"
    mkfs.exfat "$@" "$img" >/dev/null
    mount -t exfat-fuse -o loop "$img" "$m"
    fill "$empty"
    umount "$m"
    pack "$img" "$out/$name.img.qz"
}

wanted exfat-b2k && exfat exfat-b2k 8M 0 -b 2K
wanted exfat-b2k-c512 && exfat exfat-b2k-c512 8M 100 -b 2K -c 512
wanted exfat-c512 && exfat exfat-c512 32M 0 -c 512
wanted exfat-4k || exit 0

img="$work/exfat-4k.img"
truncate -s 16M "$img"
loop=$(losetup -b 4096 -f --show "$img")
mkfs.exfat "$loop" >/dev/null
mount -t exfat-fuse "$loop" "$m"
fill 0
umount "$m"
losetup -d "$loop"
loop=""
pack "$img" "$out/exfat-4k.img.qz"
