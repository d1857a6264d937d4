#!/bin/sh
# Makes the card pairs of the volume identity test (tests/resume/tst_volumeidentity): three exFAT and
# three NTFS volumes of 8 MiB, each formatted alike with the label CARD, in the layout qUncompress
# reads (a big-endian length and a zlib stream). Needs root and /dev/fuse (exfat-fuse, ntfs-3g),
# mkfs.exfat, mkntfs and python3. The FAT32 cards of that test are made by the test itself.
#
#   tests/fixtures/identity/<fs>-card.img.qz    /DCIM/IMG_0001.JPG .. IMG_0009.JPG: the photos
#                                              tests/fixtures/layouts/photo1.jpg .. photo9.jpg
#   tests/fixtures/identity/<fs>-other.img.qz   the same names holding other photos (IMG_000n.JPG
#                                              holds photo n+1, IMG_0009.JPG photo 1)
#   tests/fixtures/identity/<fs>-same.img.qz    the same names and sizes, written in the same order
#                                              (so the same clusters and the same allocation table),
#                                              every byte between a photo's first 4 and last 2
#                                              inverted
#
# Each volume has its own serial number, as every format gives it; the script checks that they
# differ and that the "same" cards take the clusters of the first.
set -eu
export LC_ALL=C.UTF-8 TZ=UTC
here="$(cd "$(dirname "$0")/.." && pwd)"
photos="$here/tests/fixtures/layouts"
out="$here/tests/fixtures/identity"
work="$(mktemp -d)"
cleanup() {
    mountpoint -q "$work/m" && umount "$work/m"
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out" "$work/m" "$work/files"
m="$work/m"

pack() { # pack <image> <name>
    python3 -c 'import sys,zlib,struct; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(struct.pack(">I",len(d))+zlib.compress(d,9))' "$1" "$2"
}

# The three sets of photos: card, other, same.
for i in 1 2 3 4 5 6 7 8 9; do
    mkdir -p "$work/files/card" "$work/files/other" "$work/files/same"
    cp "$photos/photo$i.jpg" "$work/files/card/IMG_000$i.JPG"
    cp "$photos/photo$((i % 9 + 1)).jpg" "$work/files/other/IMG_000$i.JPG"
    python3 -c 'import sys; d=bytearray(open(sys.argv[1],"rb").read()); d[4:-2]=bytes(b^0xFF for b in d[4:-2]); open(sys.argv[2],"wb").write(d)' \
        "$photos/photo$i.jpg" "$work/files/same/IMG_000$i.JPG"
done

fill() { # fill <set>: the photos of the set into /DCIM of the mounted volume, one after another
    mkdir "$m/DCIM"
    for i in 1 2 3 4 5 6 7 8 9; do
        cp "$work/files/$1/IMG_000$i.JPG" "$m/DCIM/IMG_000$i.JPG"
        sync
    done
}

serial() { # serial <image> <offset> <bytes>
    python3 -c 'import sys; d=open(sys.argv[1],"rb").read(512); o=int(sys.argv[2]); print(d[o:o+int(sys.argv[3])].hex())' "$1" "$2" "$3"
}

for set in card other same; do
    img="$work/exfat-$set.img"
    truncate -s 8M "$img"
    mkfs.exfat -L CARD "$img" >/dev/null
    mount -t exfat-fuse -o loop "$img" "$m"
    fill "$set"
    umount "$m"
    sleep 1 # another second: mkfs.exfat takes the serial from the clock

    img="$work/ntfs-$set.img"
    truncate -s 8M "$img"
    mkntfs -F -f -q -L CARD "$img" 2>/dev/null
    ntfs-3g "$img" "$m"
    fill "$set"
    umount "$m"
done

for fs in exfat ntfs; do
    if [ "$fs" = exfat ]; then at=100 n=4; else at=72 n=8; fi
    a=$(serial "$work/$fs-card.img" $at $n)
    b=$(serial "$work/$fs-other.img" $at $n)
    c=$(serial "$work/$fs-same.img" $at $n)
    if [ "$a" = "$b" ] || [ "$a" = "$c" ]; then
        echo "$fs: the cards share a serial" >&2
        exit 1
    fi
done

# The same names and sizes in the same order take the same clusters: the photos of the "same" card lie
# where those of the first card lie, so its allocation table is the first one's.
python3 - "$work" <<'EOF'
import sys
work = sys.argv[1]
for fs in ("exfat", "ntfs"):
    card = open(f"{work}/{fs}-card.img", "rb").read()
    same = open(f"{work}/{fs}-same.img", "rb").read()
    for i in range(1, 10):
        photo = open(f"{work}/files/card/IMG_000{i}.JPG", "rb").read()
        other = open(f"{work}/files/same/IMG_000{i}.JPG", "rb").read()
        at = card.find(photo)
        if at < 0 or same.find(other) != at:
            sys.exit(f"{fs}: IMG_000{i}.JPG of the same-size card lies elsewhere")
EOF

for fs in exfat ntfs; do
    for set in card other same; do
        pack "$work/$fs-$set.img" "$out/$fs-$set.img.qz"
    done
done
