#!/bin/sh
# Makes the NTFS volume images of the NTFS scanner tests and of the hard-link resume test
# (tests/fixtures/ntfs/*.img.qz, stored in the layout qUncompress reads: a big-endian length and a
# zlib stream). Needs mkntfs, ntfs-3g (a FUSE mount, so run it as root), python3, and the media
# files of tests/fixtures/fat and tests/fixtures/layouts.
#   scripts/make-fixtures-ntfs.sh [tree] [hardlinks]     (the images named; both when none is)
#
# tree.img.qz  8 MiB, 4 KiB clusters:
#   /DCIM/100CANON/IMG_0001.JPG, IMG_0002.JPG  two photos three folders down
#   /Music/tone.mp3                            audio
#   /Notes/readme.txt                          a folder without selected files
#   /tiny.png                                  200 bytes, resident in its record
#   /Big/                                      150 files: the index needs INDX blocks
#   (photos other than IMG_0001.JPG are beach.jpg padded with zeros to 6000 bytes)
#   /sparse.jpg                                a photo head, a hole, and a tail 300 KiB on
#   /Trip/beach2.jpg                           deleted; its folder stays
#   /Old/old.jpg, /Old/Sub/deep.jpg            deleted with their folders
#
# hardlinks.img.qz  8 MiB, 4 KiB clusters, and hardlinks-manifest.txt (one line per name: the path
# below the root, a tab, the file's sha256), for tests/resume/tst_hardlinks:
#   /DCIM/IMG_0001.JPG .. IMG_0009.JPG        layouts/photo1.jpg .. photo9.jpg
#   /Other/link_of_03.jpg                     a second name of IMG_0003.JPG in another folder
#   /DCIM/IMG_0005_again.JPG                  a second name of IMG_0005.JPG in the same folder
#   /Album/seven_b.jpg, /Other/seven_c.jpg    two more names of IMG_0007.JPG (Album is walked
#                                             before DCIM)
#
# Cross-check a listing by hand with The Sleuth Kit:
#   python3 -c 'import sys,zlib; d=open(sys.argv[1],"rb").read(); open("/tmp/t.img","wb").write(zlib.decompress(d[4:]))' tests/fixtures/ntfs/tree.img.qz
#   fls -r -d -p /tmp/t.img; fls -r -p /tmp/t.img; icat /tmp/t.img <record>
set -eu
export LC_ALL=C.UTF-8 TZ=UTC
images=${*:-tree hardlinks}
here="$(cd "$(dirname "$0")/.." && pwd)"
media="$here/tests/fixtures/fat"
photos="$here/tests/fixtures/layouts"
out="$here/tests/fixtures/ntfs"
mkdir -p "$out"
work="$(mktemp -d)"
trap 'mountpoint -q "$work/mnt" && fusermount -u "$work/mnt"; rm -rf "$work"' EXIT
mkdir "$work/mnt"
m="$work/mnt"

# A small photo that is not resident: beach.jpg followed by zeros (6000 bytes in all).
padded() {
    { cat "$media/beach.jpg"; head -c $((6000 - $(stat -c %s "$media/beach.jpg"))) /dev/zero; } > "$1"
}

pack() { # pack <image> <name>: the qUncompress layout
    python3 -c 'import sys,zlib,struct; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(struct.pack(">I",len(d))+zlib.compress(d,9))' "$1" "$2"
}

# blank_upcase <image>: $UpCase (record 10) is blanked: the scanner never reads it, and its table
# would be most of the compressed fixture.
blank_upcase() {
    python3 - "$1" <<'PY'
import sys
path = sys.argv[1]
d = bytearray(open(path, "rb").read())
boot_spc = d[13]
mft = int.from_bytes(d[48:56], "little") * boot_spc * 512
rec = bytearray(d[mft + 10 * 1024: mft + 11 * 1024])
at = int.from_bytes(rec[20:22], "little")
while rec[at] != 0x80:
    at += int.from_bytes(rec[at + 4:at + 8], "little")
runs = at + int.from_bytes(rec[at + 0x20:at + 0x22], "little")
h = rec[runs]
ls, os_ = h & 15, h >> 4
length = int.from_bytes(rec[runs + 1:runs + 1 + ls], "little")
lcn = int.from_bytes(rec[runs + 1 + ls:runs + 1 + ls + os_], "little")
start = lcn * boot_spc * 512
d[start:start + length * boot_spc * 512] = bytes(length * boot_spc * 512)
open(path, "wb").write(d)
PY
}

make_tree() {
    img="$work/tree.img"
    truncate -s 8M "$img"
    mkntfs -F -f -q -L tree "$img" 2>/dev/null
    ntfs-3g "$img" "$m"
    mkdir -p "$m/DCIM/100CANON" "$m/Music" "$m/Notes" "$m/Big" "$m/Trip" "$m/Old/Sub"
    cp "$media/sunset.jpg" "$m/DCIM/100CANON/IMG_0001.JPG"
    padded "$m/DCIM/100CANON/IMG_0002.JPG"
    cp "$media/tone.mp3" "$m/Music/tone.mp3"
    echo "nothing to recover here" > "$m/Notes/readme.txt"
    head -c 200 "$media/shell.png" > "$m/tiny.png"
    i=0
    while [ $i -lt 150 ]; do
        if [ $((i % 10)) -eq 0 ]; then
            cp "$media/beach.jpg" "$m/Big/photo_with_a_long_name_$i.jpg"
        else
            echo "note $i" > "$m/Big/note_with_a_long_name_$i.txt"
        fi
        i=$((i + 1))
    done
    # A sparse photo: 4 KiB of its head, a hole of 300 KiB, then 2 KiB of its tail.
    head -c 4096 "$media/sunset.jpg" > "$m/sparse.jpg"
    tail -c 2048 "$media/sunset.jpg" | dd of="$m/sparse.jpg" bs=4096 seek=76 conv=notrunc status=none
    padded "$m/Trip/beach2.jpg"
    padded "$m/Trip/keep.jpg"
    padded "$m/Old/old.jpg"
    padded "$m/Old/Sub/deep.jpg"
    sync
    rm "$m/Trip/beach2.jpg"
    rm -r "$m/Old"
    fusermount -u "$m"
    blank_upcase "$img"
    pack "$img" "$out/tree.img.qz"
}

make_hardlinks() {
    img="$work/hardlinks.img"
    rm -f "$img"
    truncate -s 8M "$img"
    mkntfs -F -f -q -L links "$img" 2>/dev/null
    ntfs-3g "$img" "$m"
    mkdir -p "$m/DCIM" "$m/Other" "$m/Album"
    for i in 1 2 3 4 5 6 7 8 9; do
        cp "$photos/photo$i.jpg" "$m/DCIM/IMG_000$i.JPG"
    done
    ln "$m/DCIM/IMG_0003.JPG" "$m/Other/link_of_03.jpg"
    ln "$m/DCIM/IMG_0005.JPG" "$m/DCIM/IMG_0005_again.JPG"
    ln "$m/DCIM/IMG_0007.JPG" "$m/Album/seven_b.jpg"
    ln "$m/DCIM/IMG_0007.JPG" "$m/Other/seven_c.jpg"
    [ "$(stat -c %h "$m/DCIM/IMG_0007.JPG")" = 3 ] || { echo "ntfs-3g made no hard links" >&2; exit 1; }
    (cd "$m" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | while read -r p; do
        printf '%s\t%s\n' "$p" "$(sha256sum "$p" | cut -d' ' -f1)"
    done) > "$out/hardlinks-manifest.txt"
    fusermount -u "$m"
    blank_upcase "$img"
    pack "$img" "$out/hardlinks.img.qz"
}

for image in $images; do
    case $image in
    tree) make_tree ;;
    hardlinks) make_hardlinks ;;
    *) echo "no image named $image" >&2; exit 1 ;;
    esac
done
ls -l "$out"
