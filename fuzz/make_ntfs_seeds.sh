#!/bin/sh
# Seeds of fuzz_ntfs_scan: the NTFS test volume (walk, deleted files and folders, sparse and
# resident data) and a 2 MiB volume of 512-byte clusters made with mkntfs, each cut to 2 MiB.
#   fuzz/make_ntfs_seeds.sh <folder>
set -eu
out=${1:?usage: make_ntfs_seeds.sh <folder>}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -c 'import sys,zlib; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(zlib.decompress(d[4:]))' \
    "$here/../tests/fixtures/ntfs/tree.img.qz" "$work/tree.img"
truncate -s 2M "$work/small.img"
mkntfs -F -f -q -c 512 "$work/small.img" >/dev/null 2>&1
head -c 2097152 "$work/tree.img" >"$out/tree"
cp "$work/small.img" "$out/small"
