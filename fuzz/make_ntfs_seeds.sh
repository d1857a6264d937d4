#!/bin/sh
# Seeds of fuzz_ntfs_scan: the NTFS test volume (walk, deleted files and folders, sparse and
# resident data) and a 2 MiB volume of 512-byte clusters made with mkntfs, each cut to 2 MiB; and,
# where ntfs-3g can mount (root and FUSE), 2 MiB volumes written through it:
# - "attribute-lists", whose records carry attribute lists: a photo of 300 fragments (its run list
#   spread over extension records, written in turns with a second one that is then deleted), a
#   folder of 300 entries (every tenth a photo) with 40 named streams, some entries deleted, and
#   deleted files that begin with the user types' signatures;
# - "compressed": a folder marked compressed whose photos are stored in compression units that
#   compress, are all zeros (holes) or do not compress, one of them deleted;
# - "moved-attributes": the compressed volume with attributes moved out of their records behind a
#   resident attribute list (ntfs_seed_edit.py): the data of a live, a deleted and a compressed
#   photo, a folder's index allocation, and $Bitmap's data;
# - "split-attributes": the compressed volume with the data of $MFT, of a compressed and of a plain
#   photo split over their record and an extension record, which a resident list names; and the
#   index blocks of a folder of 90 photos given in runs that end inside a block.
#   fuzz/make_ntfs_seeds.sh <folder>
set -eu
out=${1:?usage: make_ntfs_seeds.sh <folder>}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'umount "$work/m" 2>/dev/null || true; rm -rf "$work"' EXIT
python3 -c 'import sys,zlib; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(zlib.decompress(d[4:]))' \
    "$here/../tests/fixtures/ntfs/tree.img.qz" "$work/tree.img"
truncate -s 2M "$work/small.img"
mkntfs -F -f -q -c 512 "$work/small.img" >/dev/null 2>&1
head -c 2097152 "$work/tree.img" >"$out/tree"
cp "$work/small.img" "$out/small"

# The volume with attribute lists.
truncate -s 2M "$work/lists.img"
mkntfs -F -f -q -c 512 "$work/lists.img" >/dev/null 2>&1
mkdir -p "$work/m"
if ntfs-3g -o streams_interface=windows "$work/lists.img" "$work/m" 2>/dev/null; then
    m="$work/m"
    mkdir "$m/FRAG" "$m/MANY"
    (printf 'QRVL'; head -c 3000 "$here/../tests/fixtures/fat/sunset.jpg") >"$m/user-small.bin"
    (printf 'QRWL'; head -c 6000 "$here/../tests/fixtures/fat/sunset.jpg") >"$m/user-large.bin"
    i=0
    while [ $i -lt 300 ]; do
        i=$((i + 1))
        head -c 512 "$here/../tests/fixtures/fat/sunset.jpg" >>"$m/FRAG/fragmented.jpg"
        head -c 512 "$here/../tests/fixtures/fat/sunset.jpg" >>"$m/FRAG/between.jpg"
        if [ $((i % 10)) -eq 0 ]; then
            head -c 300 "$here/../tests/fixtures/fat/beach.jpg" >"$m/MANY/an entry with a longer name $i.jpg"
        else
            : >"$m/MANY/an entry with a longer name $i.txt"
        fi
    done
    i=0
    while [ $i -lt 40 ]; do
        i=$((i + 1))
        echo "named stream $i of the folder" >"$m/MANY:stream$i"
    done
    head -c 700 "$here/../tests/fixtures/fat/sunset.jpg" >"$m/MANY/an entry with a longer name 7.txt"
    rm "$m/FRAG/between.jpg" "$m/user-small.bin" "$m/user-large.bin"
    i=0
    while [ $i -lt 300 ]; do
        i=$((i + 25))
        rm "$m/MANY/an entry with a longer name $i".*
    done
    umount "$m"
    cp "$work/lists.img" "$out/attribute-lists"

    # The compressed volume.
    truncate -s 2M "$work/packed.img"
    mkntfs -F -f -q -c 512 "$work/packed.img" >/dev/null 2>&1
    ntfs-3g -o compression "$work/packed.img" "$m"
    mkdir "$m/Packed" "$m/Plain"
    python3 - "$m/Packed" "$here/../tests/fixtures/fat/sunset.jpg" "$m/Plain" <<'PY'
import os, random, sys
packed, sunset, plain = sys.argv[1], open(sys.argv[2], 'rb').read(), sys.argv[3]
flags = int.from_bytes(os.getxattr(packed, 'system.ntfs_attrib_be'), 'big')
os.setxattr(packed, 'system.ntfs_attrib_be', (flags | 0x800).to_bytes(4, 'big'))
text = b''.join(b'line %d of a compressible text\n' % i for i in range(3000))[:40000]
noise = random.Random(7).randbytes(20000)
open(packed + '/packed.jpg', 'wb').write(sunset[:9000] + text + bytes(40000) + noise + sunset[-3000:])
open(packed + '/small.jpg', 'wb').write(sunset[:600] + text[:9000])
open(packed + '/moved.jpg', 'wb').write(sunset[:3000] + text[:20000])
open(packed + '/gone-packed.jpg', 'wb').write(sunset[:5000] + noise[:6000] + text[:9000])
open(plain + '/live.jpg', 'wb').write(sunset[:7000])
open(plain + '/gone.jpg', 'wb').write(sunset[:6000])
for i in range(90):
    open(plain + '/photo with a long name %d.jpg' % i, 'wb').write(sunset[:400 + i])
PY
    rm "$m/Packed/gone-packed.jpg" "$m/Plain/gone.jpg"
    umount "$m"
    cp "$work/packed.img" "$out/compressed"
    python3 "$here/ntfs_seed_edit.py" "$work/packed.img" live.jpg moved.jpg gone.jpg gone-packed.jpg Plain '$Bitmap'
    cp "$work/packed.img" "$out/moved-attributes"
    cp "$out/compressed" "$work/split.img"
    python3 "$here/ntfs_seed_edit.py" "$work/split.img" '$MFT' split:packed.jpg split:live.jpg split:small.jpg regroup:Plain
    cp "$work/split.img" "$out/split-attributes"
fi
