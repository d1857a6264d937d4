#!/bin/sh
# Makes the exFAT and NTFS images of the whole-recovery tests (tests/recovery/tst_exfatrecovery,
# tst_ntfsrecovery): tests/fixtures/saving/exfat.img.qz and ntfs.img.qz, stored in the layout
# qUncompress reads (a big-endian length and a zlib stream), and fs-manifest.txt. Needs root and
# /dev/fuse (exfat-fuse and ntfs-3g mounts), mkfs.exfat, mkntfs, python3 and the media files of
# tests/fixtures/fat.
#
# fs-manifest.txt lists, per image and separated by tabs, what a recovery must give back:
#   image  live     path-below-Root  sha256  write time (exFAT: local time; NTFS: UTC, "Z")
#   image  deleted  path             sha256  (found somewhere below Root, under any name)
#
# exfat.img  8 MiB, 4 KiB clusters: a photo in one piece (no FAT chain), a photo in two fragments
#   (FAT chain), a song in a folder, a leading-dot name, an empty photo, a deleted photo.
# ntfs.img   8 MiB, 4 KiB clusters: a plain photo three folders down, a resident 200-byte picture,
#   a sparse photo (head, hole, tail), in a compressed folder a photo whose units are stored
#   compressed, whole, and as holes, and a small compressed one; a deleted plain and a deleted
#   compressed photo.
#
# Cross-check by hand with The Sleuth Kit (the tests do too, when it is installed):
#   python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],"rb").read()[4:]))' \
#       tests/fixtures/saving/ntfs.img.qz > /tmp/n.img; fls -r -p /tmp/n.img; icat /tmp/n.img <inode>
set -eu
export LC_ALL=C.UTF-8 TZ=UTC
here="$(cd "$(dirname "$0")/.." && pwd)"
media="$here/tests/fixtures/fat"
out="$here/tests/fixtures/saving"
manifest="$out/fs-manifest.txt"
work="$(mktemp -d)"
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT
mkdir "$work/m" "$work/src"
m="$work/m"
stamp="2019-08-14 09:41:26"

pack() { # pack <image> <name>
    python3 -c 'import sys,zlib,struct; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(struct.pack(">I",len(d))+zlib.compress(d,9))' "$1" "$2"
}
sha() { sha256sum <"$1" | cut -d' ' -f1; }
live() { # live <image> <path below the mount> <time suffix>
    printf '%s\tlive\t%s\t%s\t%s%s\n' "$1" "$2" "$(sha "$m/$2")" "$(date -d "$stamp" +%Y-%m-%dT%H:%M:%S)" "$3" >>"$manifest"
}
deleted() { # deleted <image> <path below the mount>
    printf '%s\tdeleted\t%s\t%s\n' "$1" "$2" "$(sha "$m/$2")" >>"$manifest"
}

# Source files: a photo padded to 6000 bytes; a compressed-folder photo whose units compress
# (text), are all zeros (stored as holes) and do not compress (random bytes).
{ cat "$media/beach.jpg"; head -c $((6000 - $(stat -c %s "$media/beach.jpg"))) /dev/zero; } >"$work/src/padded.jpg"
python3 - "$media/sunset.jpg" "$work/src" <<'PY'
import random, sys
sunset = open(sys.argv[1], "rb").read()
text = b"".join(b"line %d of a compressible text\n" % i for i in range(3000))[:60000]
noise = random.Random(7).randbytes(80000)
out = sys.argv[2]
open(out + "/packed.jpg", "wb").write(sunset + text + bytes(140000) + noise + sunset)
open(out + "/small-packed.jpg", "wb").write(sunset[:600] + text[:9000])
open(out + "/gone-packed.jpg", "wb").write(sunset + random.Random(8).randbytes(8000) + text)
PY

: >"$manifest"

# --- exFAT ---
img="$work/exfat.img"
truncate -s 8M "$img"
mkfs.exfat -L SAVING "$img" >/dev/null
mount -t exfat-fuse -o loop "$img" "$m"
mkdir -p "$m/DCIM/100CANON" "$m/Music"
cp "$media/sunset.jpg" "$m/DCIM/100CANON/IMG_0001.JPG"
cp "$media/tone.mp3" "$m/Music/tone.mp3"
cp "$media/shell.png" "$m/.hidden.png"
: >"$m/empty.jpg"
head -c 20000 "$media/sunset.jpg" >"$m/split.jpg"
sync
cp "$work/src/padded.jpg" "$m/spacer.jpg"
sync
tail -c +20001 "$media/sunset.jpg" >>"$m/split.jpg"
head -c 9000 "$media/sunset.jpg" >"$m/gone.jpg"
cp "$media/beach.jpg" "$m/gone2.jpg"
sync
find "$m" -mindepth 1 -exec touch -d "$stamp" {} +
for p in DCIM/100CANON/IMG_0001.JPG Music/tone.mp3 split.jpg spacer.jpg empty.jpg; do live exfat "$p" ""; done
printf 'exfat\tlive\t-hidden.png\t%s\t%s\n' "$(sha "$m/.hidden.png")" "$(date -d "$stamp" +%Y-%m-%dT%H:%M:%S)" >>"$manifest"
deleted exfat gone.jpg
deleted exfat gone2.jpg
sync
umount "$m"
mount -t exfat-fuse -o loop "$img" "$m"
rm "$m/gone.jpg" "$m/gone2.jpg"
sync
umount "$m"
pack "$img" "$out/exfat.img.qz"

# --- NTFS ---
img="$work/ntfs.img"
truncate -s 8M "$img"
mkntfs -F -f -q -L saving "$img" 2>/dev/null
ntfs-3g -o compression "$img" "$m"
mkdir -p "$m/DCIM/100CANON" "$m/Packed" "$m/Trip"
python3 -c 'import os,sys; p=sys.argv[1]; v=int.from_bytes(os.getxattr(p,"system.ntfs_attrib_be"),"big"); os.setxattr(p,"system.ntfs_attrib_be",(v|0x800).to_bytes(4,"big"))' "$m/Packed"
cp "$media/sunset.jpg" "$m/DCIM/100CANON/IMG_0001.JPG"
head -c 200 "$media/shell.png" >"$m/tiny.png"
head -c 4096 "$media/sunset.jpg" >"$m/sparse.jpg"
tail -c 2048 "$media/sunset.jpg" | dd of="$m/sparse.jpg" bs=4096 seek=76 conv=notrunc status=none
cp "$work/src/packed.jpg" "$m/Packed/packed.jpg"
cp "$work/src/small-packed.jpg" "$m/Packed/small.jpg"
cp "$work/src/padded.jpg" "$m/Trip/gone.jpg"
cp "$work/src/gone-packed.jpg" "$m/Packed/gone-packed.jpg"
sync
find "$m" -mindepth 1 -exec touch -d "$stamp UTC" {} +
for p in DCIM/100CANON/IMG_0001.JPG tiny.png sparse.jpg Packed/packed.jpg Packed/small.jpg; do live ntfs "$p" Z; done
deleted ntfs Trip/gone.jpg
deleted ntfs Packed/gone-packed.jpg
rm "$m/Trip/gone.jpg" "$m/Packed/gone-packed.jpg"
sync
umount "$m"
pack "$img" "$out/ntfs.img.qz"

ls -l "$out"
