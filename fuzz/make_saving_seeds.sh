#!/bin/sh
# Seeds of fuzz_save_found: the FAT, exFAT and NTFS volume seeds (made again by their own scripts;
# the exFAT ones need root and FUSE and are left out without them) and a small disk of pictures,
# sounds, movies, raw photos with embedded previews and a camera movie for the raw sector scan,
# each behind the entry's 8 control bytes: once with every sector readable, once with two failing
# ranges (reads that meet them fail, or stop short), and each volume once more as an image file.
# The disk also holds camera movies whose media part lies some chunks before their header part, as
# the camera wrote them (with and without a "skip" atom after the media).
#   fuzz/make_saving_seeds.sh <folder>
set -eu
out=${1:?usage: make_saving_seeds.sh <folder>}
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../tests/fixtures"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

sh "$here/make_fat_seeds.sh" "$work/fat" >/dev/null 2>&1 || true
sh "$here/make_exfat_seeds.sh" "$work/exfat" >/dev/null 2>&1 || true
sh "$here/make_ntfs_seeds.sh" "$work/ntfs" >/dev/null 2>&1 || true

# Volumes whose files meet the volume's own structures: an exFAT file whose entry starts it in the
# up-case table, and one whose run reaches a cluster the root folder grew into (its second); a FAT32
# file whose entry starts it in the root folder, and one whose chain reaches the root's second
# cluster (the file's own second).
python3 - "$work/exfat/c512" "$work/fat/fat32-4096" <<'PY'
import os, struct, sys
exfat, fat32 = sys.argv[1], sys.argv[2]
if os.path.exists(exfat):
    data = bytearray(open(exfat, 'rb').read())
    data += bytes(-len(data) % 512)
    fat_at, heap, root = (struct.unpack_from('<I', data, o)[0] for o in (80, 88, 96))
    spc = 1 << data[109]
    cluster = lambda c: (heap + (c - 2) * spc) * 512
    # The root's entries, where they lie: its chain.
    places, c, last = [], root, root
    while 2 <= c < 0xFFFFFFF7 and len(places) < 64 * spc:
        places += [cluster(c) + at for at in range(0, spc * 512, 32)]
        last, c = c, struct.unpack_from('<I', data, fat_at * 512 + c * 4)[0]
    upcase = next(struct.unpack_from('<I', data, p + 20)[0] for p in places if data[p] == 0x82)
    # The last file set of the root whose data runs over more than one cluster.
    streams = [places[i + 1] for i in range(len(places) - 1)
               if data[places[i]] == 0x85 and data[places[i + 1]] == 0xC0 and
               struct.unpack_from('<Q', data, places[i + 1] + 24)[0] > spc * 512]
    stream = streams[-1]
    first = struct.unpack_from('<I', data, stream + 20)[0]
    inside = bytearray(data)
    struct.pack_into('<I', inside, stream + 20, upcase)
    open(exfat + '-start-in-upcase', 'wb').write(inside)
    grown = bytearray(data)
    struct.pack_into('<I', grown, fat_at * 512 + last * 4, first + 1)
    struct.pack_into('<I', grown, fat_at * 512 + (first + 1) * 4, 0xFFFFFFFF)
    open(exfat + '-root-grown-into-file', 'wb').write(grown)
if os.path.exists(fat32):
    data = bytearray(open(fat32, 'rb').read())
    reserved, fats, spf, root = struct.unpack_from('<H', data, 14)[0], data[16], \
        struct.unpack_from('<I', data, 36)[0], struct.unpack_from('<I', data, 44)[0]
    spc = data[13]
    entries_at = (reserved + fats * spf + (root - 2) * spc) * 512
    keep = next(entries_at + at for at in range(0, spc * 512, 32)
                if data[entries_at + at:entries_at + at + 11] == b'KEEP    JPG')
    first = struct.unpack_from('<H', data, keep + 20)[0] << 16 | struct.unpack_from('<H', data, keep + 26)[0]
    inside = bytearray(data)
    struct.pack_into('<H', inside, keep + 20, root >> 16)
    struct.pack_into('<H', inside, keep + 26, root & 0xFFFF)
    open(fat32 + '-start-in-root', 'wb').write(inside)
    linked = bytearray(data)
    for n in range(fats):
        table = (reserved + n * spf) * 512
        struct.pack_into('<I', linked, table + root * 4, first + 1)
        struct.pack_into('<I', linked, table + (first + 1) * 4, 0x0FFFFFFF)
    open(fat32 + '-chain-into-root', 'wb').write(linked)
PY

# The raw scan's disk: files placed on sector boundaries with gaps of zeros.
python3 - "$fixtures" "$work/raw" "$here" "$out" <<'PY'
import os, struct, sys
fixtures, out = sys.argv[1], sys.argv[2]
sys.path.insert(0, sys.argv[3])
import seed_media
disk = bytearray(64 * 512)
files = [open(os.path.join(fixtures, name), 'rb').read()
         for name in ('fat/beach.jpg', 'fat/chirp.wav', 'fat/tone.mp3', 'video/plain.mp4', 'video/plain.avi',
                      'fat/sunset.jpg', 'video/title.mov', 'rawtiff/epson-le.erf', 'rawtiff/nikon.nrw',
                      'rawtiff/pentax.pef', 'rawtiff/canon-le.dng', 'rawtiff/sony-a100.arw',
                      'cameraraw/minolta.mrw', 'cameraraw/fuji.raf', 'cameraraw/canon.crw')]
files.append(seed_media.camera_movie())
for data in files:
    disk += data + bytes(-len(data) % 512) + bytes(32 * 512)


def joined_movie(model, position_at, skip):
    """A camera movie whose header part points 3 chunks (of 8 sectors) before itself, where its
    media atom lies: the 24-byte file-type box puts the movie atom's size where the saver reads the
    header part's length."""
    movie = bytearray(seed_media.camera_movie(model=model, media_bytes=6000))
    movie[0:20] = struct.pack('>I', 24) + b'ftypqt  ' + b'\x00\x00\x02\x00' + b'qt  '
    movie[20:20] = b'qt  '
    header = struct.unpack_from('>I', movie, 24)[0]
    movie[position_at:position_at + 4] = struct.pack('<I', (3 + header // 4096) * 4096)
    media = struct.pack('>I', 5000) + b'mdat' + bytes(range(256)) * 19 + bytes(5000 - 8 - 19 * 256)
    if skip:
        media += struct.pack('>I', 600) + b'skip' + bytes(592)
    # The media part 24 sectors (3 chunks) before the header part.
    block = media + bytes(24 * 512 - len(media)) if len(media) <= 24 * 512 else media
    return block + bytes(movie) + bytes(-len(movie) % 512) + bytes(32 * 512)


# (media sector, header sector) of each joined movie.
movies = []
for model, position_at, skip in ((b'Canon EOS 60D', 1886, True), (b'Canon PowerShot A810', 4542, False)):
    movies.append((len(disk) // 512, len(disk) // 512 + 24))
    disk += joined_movie(model, position_at, skip)
os.makedirs(out, exist_ok=True)
open(os.path.join(out, 'disk'), 'wb').write(disk)
# The joined copies over failing sectors: the media part failing partway through and the header
# part failing; the media part's first sector failing and the second movie's media partway.
(m1, h1), (m2, h2) = movies
ranges = {'movies-failing-media-header': ((m1 + 9, 1), (h2, 1)),
          'movies-failing-probe-copy': ((m1, 1), (m2 + 9, 2))}
for name, ((a, n), (b, k)) in ranges.items():
    open(os.path.join(sys.argv[4], 'removable-' + name), 'wb').write(bytes([3, 0]) + struct.pack('<HBHB', a, n, b, k) + disk)
PY

# seed <kind byte> <folder> <prefix of the seed names>: every volume of the folder, readable and
# with failing ranges (sectors 48-79 and 200-207; with reads that stop short before them too, with
# the user's stop in the save, and into a destination that refuses writes over its files); a FAT
# or exFAT one also with its root folder failing from the scan on (the FAT12/16 root region or the
# first cluster of the root folder, as its boot sector places them), a FAT one also with its FATs.
seed() {
    kind=$1 folder=$2 prefix=$3
    [ -d "$folder" ] || return 0
    for volume in "$folder"/*; do
        [ -f "$volume" ] || continue
        name=$(basename "$volume")
        python3 - "$kind" "$volume" "$out/$prefix-$name" <<'PY'
import struct, sys
kind, volume, target = int(sys.argv[1]), sys.argv[2], sys.argv[3]
data = open(volume, 'rb').read()
open(target, 'wb').write(bytes([kind, 0]) + bytes(6) + data)
open(target + '-failing', 'wb').write(bytes([kind, 0]) + struct.pack('<HBHB', 48, 32, 200, 8) + data)
open(target + '-short', 'wb').write(bytes([kind | 8, 2]) + struct.pack('<HBHB', 48, 32, 200, 8) + data)
# The user's stop with the save's second failing read; a destination that refuses every write over
# what was written (a full copy-on-write file system).
open(target + '-stopped', 'wb').write(bytes([kind | 0x80, 0]) + struct.pack('<HBHB', 48, 32, 200, 8) + data)
open(target + '-fullover', 'wb').write(bytes([kind, 0x80]) + struct.pack('<HBHB', 48, 32, 200, 8) + data)
if kind < 3:
    open(target + '-image', 'wb').write(bytes([kind | 16, 0]) + bytes(6) + data)
root = None
if kind == 0 and len(data) >= 512:
    reserved, fats, roots, spf16 = struct.unpack_from('<HBHH', data, 14)[0], data[16], \
        struct.unpack_from('<H', data, 17)[0], struct.unpack_from('<H', data, 22)[0]
    spf = spf16 or struct.unpack_from('<I', data, 36)[0]
    area = reserved + fats * spf
    root = (area, (roots * 32 + 511) // 512) if spf16 else \
        (area + (struct.unpack_from('<I', data, 44)[0] - 2) * data[13], data[13])
elif kind == 1 and len(data) >= 512:
    heap, _, rootc = struct.unpack_from('<III', data, 88)
    root = (heap + ((rootc - 2) << data[109]), 1 << data[109])
if root and 0 <= root[0] < 65536 and 0 < root[1] < 256:
    open(target + '-rootfailing', 'wb').write(bytes([kind | 32, 0]) + struct.pack('<HBHB', root[0], root[1], 0, 0) + data)
    # The FATs failing too: the files found in used clusters are read as one run, and told.
    if kind == 0 and 0 < fats * spf < 256:
        open(target + '-rootfatfailing', 'wb').write(
            bytes([32, 0]) + struct.pack('<HBHB', root[0], root[1], reserved, fats * spf) + data)
PY
    done
}
seed 0 "$work/fat" fat
seed 1 "$work/exfat" exfat
seed 2 "$work/ntfs" ntfs
seed 3 "$work/raw" removable
seed 7 "$work/raw" fixed
