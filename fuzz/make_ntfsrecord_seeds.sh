#!/bin/sh
# Seeds of fuzz_ntfs_record: the FILE records (first byte 0) and INDX blocks (first byte 1) of the
# NTFS test volume.
#   fuzz/make_ntfsrecord_seeds.sh <folder>
set -eu
out=${1:?usage: make_ntfsrecord_seeds.sh <folder>}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
python3 - "$here/../tests/fixtures/ntfs/tree.img.qz" "$out" <<'PY'
import os, sys, zlib
d = zlib.decompress(open(sys.argv[1], "rb").read()[4:])
out = sys.argv[2]
files = 0
for at in range(0, len(d) - 4096, 512):
    if d[at:at + 4] == b"FILE" and files < 80:
        open(os.path.join(out, "file-%d" % at), "wb").write(b"\0" + d[at:at + 1024])
        files += 1
    elif d[at:at + 4] == b"INDX":
        open(os.path.join(out, "indx-%d" % at), "wb").write(b"\1" + d[at:at + 4096])
PY
