#!/bin/sh
# Seeds of fuzz_ntfs_scan: the NTFS test volume (walk, deleted files and folders, sparse and
# resident data) and a 2 MiB volume of 512-byte clusters made with mkntfs, each cut to 2 MiB; and,
# where ntfs-3g can mount (root and FUSE), a 2 MiB volume written through it whose records carry
# attribute lists: a file of 300 fragments (its run list spread over extension records, written in
# turns with a second file that is then deleted), a folder of 300 entries with 40 named streams,
# some entries deleted, and deleted files that begin with the user types' signatures.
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
        head -c 512 "$here/../tests/fixtures/fat/sunset.jpg" >>"$m/FRAG/fragmented.bin"
        head -c 512 "$here/../tests/fixtures/fat/sunset.jpg" >>"$m/FRAG/between.bin"
        : >"$m/MANY/an entry with a longer name $i.txt"
    done
    i=0
    while [ $i -lt 40 ]; do
        i=$((i + 1))
        echo "named stream $i of the folder" >"$m/MANY:stream$i"
    done
    head -c 700 "$here/../tests/fixtures/fat/sunset.jpg" >"$m/MANY/an entry with a longer name 7.txt"
    rm "$m/FRAG/between.bin" "$m/user-small.bin" "$m/user-large.bin"
    i=0
    while [ $i -lt 300 ]; do
        i=$((i + 25))
        rm "$m/MANY/an entry with a longer name $i.txt"
    done
    umount "$m"
    cp "$work/lists.img" "$out/attribute-lists"
fi
