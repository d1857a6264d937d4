#!/bin/sh
# Makes the disks of 4096-byte sectors whose partition tables tell their sector size only through
# their volumes (tests/resume/tst_volumesectorsizes, tests/media/tst_partitiontable). Each is an MBR
# that sfdisk wrote through a loop device of such sectors (losetup -P -b 4096, partition nodes by
# partx -a), so its entries count them, with volumes formatted through the partition nodes (their
# own sectors 4096 bytes) and the nine photos of tests/fixtures/layouts written into /DCIM of each
# (the last one deleted). The boot sectors are intact: the tests wipe the ones they want lost.
# Stored in tests/fixtures/sectors/ in the layout qUncompress reads (a big-endian length and a zlib
# stream).
#
#   disk-4k-entry-on-other-boot.img.qz  44 MiB, three primary partitions of type 07. The third
#       starts at eight times the second's start, so that its entry counted in 512-byte sectors
#       lands on the second's boot sector:
#         1  start 256, size 1024, exFAT
#         2  start 1280, size 8960, NTFS
#         3  start 10240, size 1024, exFAT
#   disk-4k-logical-chain.img.qz        27 MiB, a primary partition and an extended one holding two
#       logical volumes:
#         1  start 256, size 1024, type 07, exFAT
#         2  start 1280, size 5632, type 05 (extended)
#         5  start 1536, size 4096, type 07, NTFS
#         6  start 5888, size 1024, type 07, exFAT
#
# Needs root, loop devices and /dev/fuse (ntfs-3g, exfat-fuse), sfdisk, partx, mkntfs, mkfs.exfat
# and python3. Cross-check the tables by hand: sfdisk -d on a loop device of 4096-byte sectors over
# the unpacked image lists the starts above.
set -eu
export LC_ALL=C.UTF-8 TZ=UTC
here="$(cd "$(dirname "$0")/.." && pwd)"
photos="$here/tests/fixtures/layouts"
out="$here/tests/fixtures/sectors"
work="$(mktemp -d)"
loop=""
cleanup() {
    mountpoint -q "$work/m" && umount "$work/m"
    if [ -n "$loop" ]; then
        partx -d "$loop" 2>/dev/null || true
        losetup -d "$loop"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out" "$work/m"
m="$work/m"

pack() { # pack <image> <name>
    python3 -c 'import sys,zlib,struct; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(struct.pack(">I",len(d))+zlib.compress(d,9))' "$1" "$2"
}

fill() { # fill: the photos into /DCIM of the mounted volume, the ninth deleted again
    mkdir "$m/DCIM"
    for i in 1 2 3 4 5 6 7 8 9; do
        cat "$photos/photo$i.jpg" >"$m/DCIM/IMG_000$i.JPG"
        sync
    done
    rm "$m/DCIM/IMG_0009.JPG"
    sync
}

exfat() { # exfat <partition node>
    mkfs.exfat "$1" >/dev/null
    mount -t exfat-fuse "$1" "$m"
    fill
    umount "$m"
}

ntfs() { # ntfs <partition node>
    mkntfs -q -F -Q "$1" >/dev/null 2>&1
    ntfs-3g "$1" "$m"
    fill
    umount "$m"
}

disk() { # disk <image> <MiB> <sfdisk lines...>: the table written in 4096-byte sectors, nodes made
    img=$1
    size=$2
    shift 2
    truncate -s "${size}M" "$img"
    loop=$(losetup -P -b 4096 -f --show "$img")
    printf '%s\n' 'label: dos' "$@" | sfdisk -q "$loop" 2>/dev/null || true
    partx -a "$loop" 2>/dev/null || partx -u "$loop"
    [ "$(blockdev --getss "${loop}p1")" = 4096 ] || {
        echo "the partitions of $img are not of 4096-byte sectors" >&2
        exit 1
    }
}

release() {
    partx -d "$loop" 2>/dev/null || true
    losetup -d "$loop"
    loop=""
}

check() { # check <image> <sfdisk line>: the table counts 4096-byte sectors
    l=$(losetup -b 4096 -f --show "$1")
    found=$(sfdisk -d "$l" | grep -c "$2" || true)
    losetup -d "$l"
    [ "$found" = 1 ] || {
        echo "the table of $1 is not in 4096-byte sectors" >&2
        exit 1
    }
}

img="$work/disk-4k-entry-on-other-boot.img"
disk "$img" 44 'start=256, size=1024, type=7' 'start=1280, size=8960, type=7' 'start=10240, size=1024, type=7'
exfat "${loop}p1"
ntfs "${loop}p2"
exfat "${loop}p3"
release
check "$img" 'start=       10240, size=        1024, type=7'
pack "$img" "$out/disk-4k-entry-on-other-boot.img.qz"

img="$work/disk-4k-logical-chain.img"
disk "$img" 27 'start=256, size=1024, type=7' 'start=1280, size=5632, type=5' \
    'start=1536, size=4096, type=7' 'start=5888, size=1024, type=7'
exfat "${loop}p1"
ntfs "${loop}p5"
exfat "${loop}p6"
release
check "$img" 'start=        5888, size=        1024, type=7'
pack "$img" "$out/disk-4k-logical-chain.img.qz"
