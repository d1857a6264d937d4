#!/bin/bash
# Makes the FAT12, FAT16 and FAT32 images the saving tests recover from (tests/fixtures/saving/):
# nested folders, long and Cyrillic names, a name with a leading dot, a deleted file, a deleted
# folder tree, a deleted file fragmented around a live one, a photo written straight into free
# clusters (found only by carving), and a copy of the FAT12 image whose long name is patched to
# "../../x.jpg". The images are stored compressed (Qt's qCompress format: a 4-byte big-endian length
# and a zlib stream), so the tests and CI need none of the tools.
#
# manifest.txt lists, per image and separated by tabs, what a recovery must give back:
#   <image> live <path below Root> <sha256> <write time, local>
#   <image> deleted <path in the volume> <sha256>   (as The Sleuth Kit's icat reads it)
#   <image> carved - <sha256>
# Needs mkfs.fat, mtools, The Sleuth Kit (fls, icat), python3 and a UTF-8 locale.
set -euo pipefail
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1
here=$(cd "$(dirname "$0")/.." && pwd)
media="$here/tests/fixtures/fat"
out="$here/tests/fixtures/saving"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
: >"$out/manifest.txt"

stamp="2015-06-23 14:05:06"
python3 - "$work" <<'PY'
import sys, random
r = random.Random(7)
# The scan lists only files of the selected types, so these begin like JPEG files.
for name, size in (("a.jpg", 4096), ("b.jpg", 4096), ("c.jpg", 4096), ("d.jpg", 10000)):
    body = bytes(r.getrandbits(8) for _ in range(size - 4))
    open(f"{sys.argv[1]}/{name}", "wb").write(b"\xff\xd8\xff\xe0" + body)
PY
for f in sunset.jpg beach.jpg shell.png tone.mp3; do cp "$media/$f" "$work/$f"; done
touch -d "$stamp" "$work"/*

make_image() { # name fat-bits kib
    local img="$work/$1.img"
    mkfs.fat --invariant -C -F "$2" -s 4 -n SAVETEST "$img" "$3" >/dev/null
    mmd -i "$img" ::/DCIM ::/DCIM/100CANON "::/Документы" "::/Deep Folder" "::/Deep Folder/Level Two" "::/Deep Folder/Level Two/Level Three" ::/Old ::/Trips \
        ::/Trips/Trip
    mcopy -m -i "$img" "$work/sunset.jpg" ::/DCIM/100CANON/IMG_0001.JPG
    mcopy -m -i "$img" "$work/beach.jpg" "::/Документы/Отпуск на море.jpg"
    mcopy -m -i "$img" "$work/shell.png" "::/.hidden shell.png"
    mcopy -m -i "$img" "$work/tone.mp3" "::/Deep Folder/Level Two/Level Three/A rather long file name for the saver test.mp3"
    mcopy -m -i "$img" "$work/beach.jpg" "::/Patch me please.jpg"
    mcopy -m -i "$img" "$work/shell.png" "::/Old/Deleted Shell.png"
    mcopy -m -i "$img" "$work/beach.jpg" "::/Trips/Trip/Trip Beach.jpg"
    # A, B, C in a row; B deleted; D (larger than B) fills B's clusters and goes on after C.
    mcopy -m -i "$img" "$work/a.jpg" "::/Frag A.jpg"
    mcopy -m -i "$img" "$work/b.jpg" "::/Frag B.jpg"
    mcopy -m -i "$img" "$work/c.jpg" "::/Frag C.jpg"
    mdel -i "$img" "::/Frag B.jpg"
    mcopy -m -i "$img" "$work/d.jpg" "::/Frag D.jpg"
    mdel -i "$img" "::/Frag D.jpg"
    # Deleted last, in folders of their own, so nothing written later reuses their entries or
    # clusters.
    mdel -i "$img" "::/Old/Deleted Shell.png"
    mdeltree -i "$img" ::/Trips/Trip
    # A photo in free clusters near the end of the data area, on a cluster boundary.
    python3 - "$img" "$work/sunset.jpg" <<'PY'
import sys, struct
img, photo = sys.argv[1], open(sys.argv[2], "rb").read()
b = bytearray(open(img, "rb").read())
bps, spc, reserved, fats, roots = struct.unpack_from("<HBHBH", b, 11)
total = struct.unpack_from("<H", b, 19)[0] or struct.unpack_from("<I", b, 32)[0]
fatsz = struct.unpack_from("<H", b, 22)[0] or struct.unpack_from("<I", b, 36)[0]
data = reserved + fats * fatsz + (roots * 32 + bps - 1) // bps
cluster = bps * spc
clusters = (total - data) // spc
at = data * bps + (clusters - 2 - (len(photo) + cluster - 1) // cluster - 4) * cluster
b[at:at + len(photo)] = photo
open(img, "wb").write(b)
PY
}

manifest() { # name
    local name="$1" img="$work/$1.img"
    while IFS='|' read -r path file; do
        printf '%s\tlive\t%s\t%s\t%s\n' "$name" "$path" "$(sha256sum <"$work/$file" | cut -d' ' -f1)" \
            "$(date -d "$stamp" +%Y-%m-%dT%H:%M:%S)" >>"$out/manifest.txt"
    done <<LIST
DCIM/100CANON/IMG_0001.JPG|sunset.jpg
Документы/Отпуск на море.jpg|beach.jpg
-hidden shell.png|shell.png
Deep Folder/Level Two/Level Three/A rather long file name for the saver test.mp3|tone.mp3
Patch me please.jpg|beach.jpg
Frag A.jpg|a.jpg
Frag C.jpg|c.jpg
LIST
    fls -r -d -p "$img" | sed -n 's/^r\/r \* \([0-9]*\):\t\(.*\)$/\1\t\2/p' | while IFS=$'\t' read -r inode path; do
        printf '%s\tdeleted\t%s\t%s\n' "$name" "$path" "$(icat -r "$img" "$inode" | sha256sum | cut -d' ' -f1)" \
            >>"$out/manifest.txt"
    done
    printf '%s\tcarved\t-\t%s\n' "$name" "$(sha256sum <"$work/sunset.jpg" | cut -d' ' -f1)" >>"$out/manifest.txt"
}

pack() { # image file -> out/name.qz
    python3 - "$1" "$2" <<'PY'
import sys, struct, zlib
data = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(struct.pack(">I", len(data)) + zlib.compress(data, 9))
PY
}

make_image fat12 12 3000
make_image fat16 16 12000
make_image fat32 32 140000
for n in fat12 fat16 fat32; do manifest $n; pack "$work/$n.img" "$out/$n.img.qz"; done

# The FAT12 image with the long name "Patch me please.jpg" turned into "../../x.jpg".
python3 - "$work/fat12.img" "$work/fat12-escape.img" <<'PY'
import sys
b = bytearray(open(sys.argv[1], "rb").read())
at = b.find("Patch".encode("utf-16-le"))
assert at > 0 and (at - 1) % 32 == 0, "long name entry not found"
e = at - 1
name = "../../x.jpg".encode("utf-16-le") + b"\0\0"
slots = [(1, 10), (14, 12), (28, 4)]
flat = name + b"\xff" * (26 - len(name))
pos = 0
for off, size in slots:
    b[e + off:e + off + size] = flat[pos:pos + size]
    pos += size
open(sys.argv[2], "wb").write(b)
PY
pack "$work/fat12-escape.img" "$out/fat12-escape.img.qz"
ls -l "$out"
