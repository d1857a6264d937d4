#!/bin/sh
# Makes the volumes of the damaged-volume tests (tests/recovery/tst_damagedvolumes): an NTFS, an
# exFAT and a FAT32 volume whose first boot sector (exFAT: whole main boot region) was lost, as on
# a card that lost its first sectors; every other sector, the backups included, is as the file
# system left it. Stored in tests/fixtures/damaged/ in the layout qUncompress reads (a big-endian
# length and a zlib stream), with manifest.txt.
#
#   ntfs.img.qz   8 MiB, made with mkntfs and filled through ntfs-3g; sector 0 zeroed. The backup
#                 boot sector is the volume's last sector.
#   exfat.img.qz  8 MiB, made with mkfs.exfat and filled through exfat-fuse; sectors 0-11 zeroed.
#                 The backup boot region is sectors 12-23.
#   fat32.img.qz  33 MiB, made with mkfs.fat and filled with mtools (no mount); sector 0 zeroed. The
#                 backup boot sector is sector 6. mtools stores an all-lower-case 8.3 name as an
#                 upper-case short name with the lower-case flags of byte 12 (0x08 name, 0x10
#                 extension) and no long name, as Windows does: "panorama.png", "BEACH.jpg",
#                 "sunset.JPG", and the folders "dcim", "100canon", "holiday".
#
# The same tree on each: dcim/100canon/img_0001.jpg, Music/tone.mp3, holiday/panorama.png,
# holiday/BEACH.jpg, holiday/sunset.JPG, holiday/Beach Day.jpg; holiday/gone.jpg deleted.
#
# manifest.txt lists, per volume and separated by tabs, what the intact volume held:
#   image  live     path  sha256
#   image  deleted  path  sha256
#
# Needs root and /dev/fuse (ntfs-3g, exfat-fuse), mkntfs, mkfs.exfat, mkfs.fat, mtools, python3 and
# the media files of tests/fixtures/fat. Cross-check by hand with The Sleuth Kit, which finds no
# file system on these volumes until the backup is copied back in a scratch copy, e.g. for FAT32:
#   python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],"rb").read()[4:]))' \
#       tests/fixtures/damaged/fat32.img.qz > /tmp/f.img
#   dd if=/tmp/f.img of=/tmp/f.img bs=512 skip=6 seek=0 count=1 conv=notrunc; fls -r -p /tmp/f.img
set -eu
export LC_ALL=C.UTF-8 TZ=UTC MTOOLS_SKIP_CHECK=1
here="$(cd "$(dirname "$0")/.." && pwd)"
media="$here/tests/fixtures/fat"
out="$here/tests/fixtures/damaged"
manifest="$out/manifest.txt"
work="$(mktemp -d)"
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT
mkdir -p "$out" "$work/m" "$work/src"
m="$work/m"

pack() { # pack <image> <name>
    python3 -c 'import sys,zlib,struct; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(struct.pack(">I",len(d))+zlib.compress(d,9))' "$1" "$2"
}
sha() { sha256sum <"$1" | cut -d' ' -f1; }
note() { # note <image> <live|deleted> <path>
    printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$(sha "$work/src/$3")" >>"$manifest"
}
zero() { # zero <image> <first sector> <count>
    dd if=/dev/zero of="$1" bs=512 seek="$2" count="$3" conv=notrunc status=none
}

# The tree, as files on this machine; each file's bytes differ from every other's.
mkdir -p "$work/src/dcim/100canon" "$work/src/Music" "$work/src/holiday"
cp "$media/sunset.jpg" "$work/src/dcim/100canon/img_0001.jpg"
cp "$media/tone.mp3" "$work/src/Music/tone.mp3"
cp "$media/shell.png" "$work/src/holiday/panorama.png"
head -c 12000 "$media/sunset.jpg" >"$work/src/holiday/BEACH.jpg"
head -c 20000 "$media/sunset.jpg" >"$work/src/holiday/sunset.JPG"
cp "$media/beach.jpg" "$work/src/holiday/Beach Day.jpg"
head -c 9000 "$media/sunset.jpg" >"$work/src/holiday/gone.jpg"
live="dcim/100canon/img_0001.jpg Music/tone.mp3 holiday/panorama.png holiday/BEACH.jpg holiday/sunset.JPG"

: >"$manifest"
fill() { # fill <image>: the tree through the mount at $m
    cp -r "$work/src/dcim" "$work/src/Music" "$work/src/holiday" "$m/"
}
notes() { # notes <image>
    for p in $live; do note "$1" live "$p"; done
    note "$1" live "holiday/Beach Day.jpg"
    note "$1" deleted holiday/gone.jpg
}

# --- NTFS ---
img="$work/ntfs.img"
truncate -s 8M "$img"
mkntfs -F -f -q -L damaged "$img" 2>/dev/null
ntfs-3g "$img" "$m"
fill
sync
rm "$m/holiday/gone.jpg"
umount "$m"
notes ntfs
zero "$img" 0 1
pack "$img" "$out/ntfs.img.qz"

# --- exFAT ---
img="$work/exfat.img"
truncate -s 8M "$img"
mkfs.exfat -L DAMAGED "$img" >/dev/null
mount -t exfat-fuse -o loop "$img" "$m"
fill
sync
umount "$m"
mount -t exfat-fuse -o loop "$img" "$m"
rm "$m/holiday/gone.jpg"
sync
umount "$m"
notes exfat
zero "$img" 0 12
pack "$img" "$out/exfat.img.qz"

# --- FAT32 ---
img="$work/fat32.img"
mkfs.fat -C -F 32 -S 512 -s 1 -n DAMAGED "$img" 33792 >/dev/null
mmd -i "$img" ::/dcim ::/dcim/100canon ::/Music ::/holiday
for p in $live holiday/gone.jpg; do mcopy -i "$img" "$work/src/$p" "::/$p"; done
mcopy -i "$img" "$work/src/holiday/Beach Day.jpg" "::/holiday/Beach Day.jpg"
mdel -i "$img" ::/holiday/gone.jpg
notes fat32
zero "$img" 0 1
pack "$img" "$out/fat32.img.qz"

ls -l "$out"
