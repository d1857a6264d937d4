#!/bin/sh
# Seeds of fuzz_save_found: the FAT, exFAT and NTFS volume seeds (made again by their own scripts;
# the exFAT ones need root and FUSE and are left out without them) and a small disk of pictures,
# sounds, movies, raw photos with embedded previews and a camera movie for the raw sector scan,
# each behind the entry's 8 control bytes: once with every sector readable, once with two failing
# ranges (reads that meet them fail, or stop short).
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

# The raw scan's disk: files placed on sector boundaries with gaps of zeros.
python3 - "$fixtures" "$work/raw" "$here" <<'PY'
import os, sys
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
os.makedirs(out, exist_ok=True)
open(os.path.join(out, 'disk'), 'wb').write(disk)
PY

# seed <kind byte> <folder> <prefix of the seed names>: every volume of the folder, readable and
# with failing ranges (sectors 48-79 and 200-207; with reads that stop short before them too).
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
PY
    done
}
seed 0 "$work/fat" fat
seed 1 "$work/exfat" exfat
seed 2 "$work/ntfs" ntfs
seed 3 "$work/raw" removable
seed 7 "$work/raw" fixed
