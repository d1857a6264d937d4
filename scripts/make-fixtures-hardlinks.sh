#!/bin/sh
# Makes the NTFS volume of the hard-link resume test (tests/resume/tst_hardlinks):
# tests/fixtures/ntfs/hardlinks.img.qz, in the layout qUncompress reads (a big-endian length and a
# zlib stream), and its manifest tests/fixtures/ntfs/hardlinks-manifest.txt (one line per name:
# path below the root, a tab, the sha256 of the file). Needs root and /dev/fuse (an ntfs-3g mount),
# mkntfs, python3 and the photos tests/fixtures/layouts/photo1.jpg .. photo9.jpg.
#
# hardlinks.img  8 MiB, 4 KiB clusters:
#   /DCIM/IMG_0001.JPG .. IMG_0009.JPG   photo1.jpg .. photo9.jpg
#   /Other/link_of_03.jpg                a second name of IMG_0003.JPG in another folder
#   /DCIM/IMG_0005_again.JPG             a second name of IMG_0005.JPG in the same folder
#   /Album/seven_b.jpg, /Other/seven_c.jpg  two more names of IMG_0007.JPG (three in all; Album
#                                        is walked before DCIM)
#
# Cross-check a listing by hand with The Sleuth Kit:
#   python3 -c 'import sys,zlib; d=open(sys.argv[1],"rb").read(); open("/tmp/h.img","wb").write(zlib.decompress(d[4:]))' tests/fixtures/ntfs/hardlinks.img.qz
#   fls -r -p /tmp/h.img
set -eu
export LC_ALL=C.UTF-8 TZ=UTC
here="$(cd "$(dirname "$0")/.." && pwd)"
photos="$here/tests/fixtures/layouts"
out="$here/tests/fixtures/ntfs"
work="$(mktemp -d)"
cleanup() {
    mountpoint -q "$work/m" && fusermount -u "$work/m"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out" "$work/m"
m="$work/m"

pack() { # pack <image> <name>: the qUncompress layout
    python3 -c 'import sys,zlib,struct; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(struct.pack(">I",len(d))+zlib.compress(d,9))' "$1" "$2"
}

img="$work/hardlinks.img"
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
done) > "$work/manifest.txt"
fusermount -u "$m"
# $UpCase (record 10) is blanked: the scanner never reads it, and its table would be most of the
# compressed fixture.
python3 - "$img" <<'PY'
import sys
path = sys.argv[1]
d = bytearray(open(path, "rb").read())
spc = d[13]
mft = int.from_bytes(d[48:56], "little") * spc * 512
rec = bytearray(d[mft + 10 * 1024: mft + 11 * 1024])
at = int.from_bytes(rec[20:22], "little")
while rec[at] != 0x80:
    at += int.from_bytes(rec[at + 4:at + 8], "little")
runs = at + int.from_bytes(rec[at + 0x20:at + 0x22], "little")
h = rec[runs]
ls, os_ = h & 15, h >> 4
length = int.from_bytes(rec[runs + 1:runs + 1 + ls], "little")
lcn = int.from_bytes(rec[runs + 1 + ls:runs + 1 + ls + os_], "little")
start = lcn * spc * 512
d[start:start + length * spc * 512] = bytes(length * spc * 512)
open(path, "wb").write(d)
PY
pack "$img" "$out/hardlinks.img.qz"
cp "$work/manifest.txt" "$out/hardlinks-manifest.txt"
ls -l "$out/hardlinks.img.qz" "$out/hardlinks-manifest.txt"
