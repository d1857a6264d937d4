#!/bin/sh
# Makes the fixtures of the sector-size tests (tests/resume/tst_volumesectorsizes): volumes whose
# sectors are not 512 bytes, with the nine photos of tests/fixtures/layouts in /DCIM (the last one
# deleted) written after a filler file, so that they lie past the part of the volume that its count
# read in 512-byte sectors would cover (an eighth of it for 4096-byte sectors, a quarter for 2048).
# Stored in tests/fixtures/sectors/ in the layout qUncompress reads (a big-endian length and a zlib
# stream).
#
#   ntfs-s1024.img.qz        16 MiB, mkntfs -s 1024 (4 KiB clusters: 4 sectors a cluster)
#   ntfs-s2048.img.qz        16 MiB, mkntfs -s 2048 (2 sectors a cluster)
#   ntfs-s4096.img.qz        16 MiB, mkntfs -s 4096 (1 sector a cluster)
#   ntfs-s4096-c64k.img.qz   16 MiB, mkntfs -s 4096 -c 64K (16 sectors a cluster)
#   exfat-4k-far.img.qz      16 MiB, mkfs.exfat on a loop device of 4096-byte sectors
#   disk-4k.img.qz           50 MiB, a disk of 4096-byte sectors: an MBR that sfdisk wrote through a
#                            loop device of such sectors, so its entries count them, and three
#                            partitions of 16 MiB formatted through such a device (their own
#                            sectors 4096 bytes), each filled as above:
#                              1  start 256 (1 MiB), type 07, exFAT
#                              2  start 4352, type 0c, FAT32 (fusefat writes it)
#                              3  start 8448, type 07, NTFS
#
# The filler is 10 MiB of one repeated line; ntfs-3g puts the photos at about 40 % of the volume,
# exfat-fuse at about 75 %. Needs root and /dev/fuse (ntfs-3g, exfat-fuse, fusefat), mkntfs,
# mkfs.exfat, mkfs.fat, sfdisk, losetup and python3. Cross-check by hand with The Sleuth Kit, e.g.
#   python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],"rb").read()[4:]))' \
#       tests/fixtures/sectors/ntfs-s4096.img.qz > /tmp/v.img; tsk_recover -e /tmp/v.img /tmp/out
set -eu
export LC_ALL=C.UTF-8 TZ=UTC
here="$(cd "$(dirname "$0")/.." && pwd)"
photos="$here/tests/fixtures/layouts"
out="$here/tests/fixtures/sectors"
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

fill() { # fill <filler MiB>: the filler, then the photos into /DCIM of the mounted volume, the ninth
    # deleted again
    yes "filler of the sector-size fixtures" | head -c "$(($1 * 1048576))" >"$m/filler.bin"
    sync
    mkdir "$m/DCIM"
    for i in 1 2 3 4 5 6 7 8 9; do
        cat "$photos/photo$i.jpg" >"$m/DCIM/IMG_000$i.JPG"
        sync
    done
    rm "$m/DCIM/IMG_0009.JPG"
    sync
}

ntfs() { # ntfs <name> <mkntfs options...>
    name=$1
    shift
    img="$work/$name.img"
    truncate -s 16M "$img"
    mkntfs -q -F -Q "$@" "$img" >/dev/null 2>&1
    ntfs-3g "$img" "$m"
    fill 10
    umount "$m"
    pack "$img" "$out/$name.img.qz"
}

ntfs ntfs-s1024 -s 1024
ntfs ntfs-s2048 -s 2048
ntfs ntfs-s4096 -s 4096
ntfs ntfs-s4096-c64k -s 4096 -c 65536

img="$work/exfat-4k-far.img"
truncate -s 16M "$img"
loop=$(losetup -b 4096 -f --show "$img")
mkfs.exfat "$loop" >/dev/null
mount -t exfat-fuse "$loop" "$m"
fill 10
umount "$m"
losetup -d "$loop"
loop=""
pack "$img" "$out/exfat-4k-far.img.qz"

# The disk of 4096-byte sectors. The kernel makes no partition nodes of a loop device here, so each
# partition is formatted and filled through a loop device of its own over its place in the disk.
disk="$work/disk-4k.img"
truncate -s 50M "$disk"
loop=$(losetup -b 4096 -f --show "$disk")
# sfdisk fails to have the kernel read the new table again; what it wrote is checked below.
printf '%s\n' 'label: dos' 'start=256, size=4096, type=7' 'start=4352, size=4096, type=c' \
    'start=8448, size=4096, type=7' | sfdisk -q "$loop" 2>/dev/null || true
losetup -d "$loop"
loop=""
part() { # part <start in 4096-byte sectors>: a loop device of 4096-byte sectors over a partition
    losetup -b 4096 -o $(($1 * 4096)) --sizelimit $((4096 * 4096)) -f --show "$disk"
}
loop=$(part 256)
mkfs.exfat "$loop" >/dev/null
mount -t exfat-fuse "$loop" "$m"
fill 10
umount "$m"
losetup -d "$loop"
loop=$(part 4352)
mkfs.fat -F 32 "$loop" >/dev/null 2>&1
losetup -d "$loop"
loop=""
# fusefat reads the partition's own sector size from its boot sector.
dd if="$disk" of="$work/fat32.img" bs=4096 skip=4352 count=4096 status=none
fusefat -o rw+ "$work/fat32.img" "$m" >/dev/null 2>&1
fill 10
umount "$m"
dd if="$work/fat32.img" of="$disk" bs=4096 seek=4352 conv=notrunc status=none
loop=$(part 8448)
mkntfs -q -F -Q "$loop" >/dev/null 2>&1
ntfs-3g "$loop" "$m"
fill 10
umount "$m"
losetup -d "$loop"
loop=""
sfdisk -d "$disk" | grep -q 'start=        4352, size=        4096, type=c' || {
    echo "the disk's table is not in 4096-byte sectors" >&2
    exit 1
}
pack "$disk" "$out/disk-4k.img.qz"
