#!/bin/sh
# Seeds of fuzz_ntfs_record: the FILE records (first byte 0) and INDX blocks (first byte 1) of the
# NTFS test volume; and, where make_ntfs_seeds.sh can write its volumes through ntfs-3g, their
# records that carry an attribute list (resident and not) or belong to another record's list.
#   fuzz/make_ntfsrecord_seeds.sh <folder>
set -eu
out=${1:?usage: make_ntfsrecord_seeds.sh <folder>}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sh "$here/make_ntfs_seeds.sh" "$work" >/dev/null 2>&1 || true
python3 - "$here/../tests/fixtures/ntfs/tree.img.qz" "$out" "$work" <<'PY'
import os, struct, sys, zlib
d = zlib.decompress(open(sys.argv[1], "rb").read()[4:])
out = sys.argv[2]
files = 0
for at in range(0, len(d) - 4096, 512):
    if d[at:at + 4] == b"FILE" and files < 80:
        open(os.path.join(out, "file-%d" % at), "wb").write(b"\0" + d[at:at + 1024])
        files += 1
    elif d[at:at + 4] == b"INDX":
        open(os.path.join(out, "indx-%d" % at), "wb").write(b"\1" + d[at:at + 4096])


def has_list(r):
    at = struct.unpack_from("<H", r, 20)[0]
    while at + 8 <= len(r):
        kind, length = struct.unpack_from("<II", r, at)
        if kind == 0xFFFFFFFF or length == 0:
            return False
        if kind == 0x20:
            return True
        at += length
    return False


for name in ("attribute-lists", "moved-attributes", "split-attributes"):
    path = os.path.join(sys.argv[3], name)
    if not os.path.exists(path):
        continue
    v = open(path, "rb").read()
    taken = 0
    for at in range(0, len(v) - 1024, 512):
        r = v[at:at + 1024]
        if r[:4] != b"FILE" or taken >= 24:
            continue
        base = struct.unpack_from("<Q", r, 32)[0] & 0xFFFFFFFFFFFF
        if has_list(r) or base:
            open(os.path.join(out, "%s-%d" % (name, at)), "wb").write(b"\0" + r)
            taken += 1
PY
