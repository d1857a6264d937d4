#!/bin/sh
# Seeds of fuzz_ntfs_scan and fuzz_ntfs_record: the NTFS test volume cut after its last non-zero
# sector (the scan entry pads it back to its size), a 2 MiB volume of 512-byte clusters, and the
# FILE records and INDX blocks of both.
#   fuzz/make_ntfs_seeds.sh <scan folder> <record folder>
set -eu
scan=${1:?usage: make_ntfs_seeds.sh <scan folder> <record folder>}
records=${2:?usage: make_ntfs_seeds.sh <scan folder> <record folder>}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$scan" "$records"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 -c 'import sys,zlib; d=open(sys.argv[1],"rb").read(); open(sys.argv[2],"wb").write(zlib.decompress(d[4:]))' \
    "$here/../tests/fixtures/ntfs/tree.img.qz" "$work/tree.img"
truncate -s 2M "$work/small.img"
mkntfs -F -f -q -c 512 "$work/small.img" >/dev/null 2>&1
python3 - "$work" "$scan" "$records" <<'PY'
import sys, os
work, scan, records = sys.argv[1:]
for name in ("tree", "small"):
    d = open(os.path.join(work, name + ".img"), "rb").read()
    end = len(d)
    while end > 512 and d[end - 512:end].count(0) == 512:
        end -= 512
    # the fuzz entry takes at most 2 MiB: the tree volume is cut there (its carving stays short)
    open(os.path.join(scan, name), "wb").write(d[:min(end, 2 << 20)])
    n = 0
    for at in range(0, len(d) - 1024, 512):
        if d[at:at + 4] == b"FILE" and n < 40:
            open(os.path.join(records, "%s-file-%d" % (name, at)), "wb").write(b"\0" + d[at:at + 1024])
            n += 1
        if d[at:at + 4] == b"INDX":
            open(os.path.join(records, "%s-indx-%d" % (name, at)), "wb").write(b"\1" + d[at:at + 4096])
PY
ls "$scan" | wc -l
ls "$records" | wc -l
