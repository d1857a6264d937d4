#!/bin/sh
# Seeds of fuzz_results_probes: the FAT, exFAT and NTFS volume seeds (made again by their own
# scripts; the exFAT ones need root and FUSE and are left out without them) behind the entry's 8
# control bytes, and small disks holding a camera movie's header part with its media part some
# chunks before it (plain and wide sub-kinds, a "skip" atom after the media, 512- and 2048-byte
# sectors) for the carved copies.
#   fuzz/make_probes_seeds.sh <folder>
set -eu
out=${1:?usage: make_probes_seeds.sh <folder>}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

sh "$here/make_fat_seeds.sh" "$work/fat" >/dev/null 2>&1 || true
sh "$here/make_exfat_seeds.sh" "$work/exfat" >/dev/null 2>&1 || true
sh "$here/make_ntfs_seeds.sh" "$work/ntfs" >/dev/null 2>&1 || true

python3 - "$work" "$out" <<'PY'
import os, struct, sys
work, out = sys.argv[1], sys.argv[2]
for kind, folder in ((0, 'fat'), (1, 'exfat'), (2, 'ntfs')):
    path = os.path.join(work, folder)
    if not os.path.isdir(path):
        continue
    for name in sorted(os.listdir(path)):
        data = open(os.path.join(path, name), 'rb').read()
        open(os.path.join(out, '%s-%s' % (folder, name)), 'wb').write(bytes([kind]) + bytes(7) + data)

offsets = {1: 1886, 2: 1862, 4: 3576, 5: 4542, 6: 1910}


def movie(sub_kind, sector_size, start, header, media_size, skip):
    """A disk with the header part at `start` and the media atom where the header points."""
    chunk = 8 * sector_size
    k = 3
    position = (k + header // chunk) * chunk
    media_sector = start - k * chunk // sector_size
    disk = bytearray((start + 16) * sector_size + max(header + 24, 0) + chunk)
    head = bytearray(max(10 * sector_size, chunk))
    head[4:8] = b'ftyp'
    head[24:28] = struct.pack('>I', header)
    at = offsets[sub_kind]
    head[at:at + 4] = struct.pack('<I', position)
    disk[start * sector_size:start * sector_size + len(head)] = head
    m = media_sector * sector_size
    disk[m:m + 8] = struct.pack('>I', media_size) + b'mdat'
    if skip:
        disk[m + media_size:m + media_size + 8] = struct.pack('>I', 64) + b'skip'
    control = bytes([3 | ({512: 0, 1024: 1, 2048: 2, 4096: 3}[sector_size] << 2), sub_kind])
    control += struct.pack('<HI', start, header + 5000)
    return control + bytes(disk)


seeds = {
    'movie-plain': movie(1, 512, 40, 100, 5000, True),
    'movie-long-header': movie(6, 512, 64, 9000, 3000, False),
    'movie-wide': movie(5, 512, 48, 200, 4000, True),
    'movie-2048': movie(2, 2048, 40, 100, 20000, True),
    'movie-no-media': movie(4, 512, 40, 100, 0, False),
}
for name, data in seeds.items():
    open(os.path.join(out, name), 'wb').write(data)
PY
