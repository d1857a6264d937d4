#!/bin/sh
# Seeds of fuzz_fat_scan: small FAT12 and FAT16 volumes made with mkfs.fat and mtools, holding
# folders, pictures and sounds, some of them deleted. Each is cut after its last non-zero sector
# (the fuzz entry pads it back to its size).
#   fuzz/make_fat_seeds.sh <folder>
set -eu
out=${1:?usage: make_fat_seeds.sh <folder>}
here=$(cd "$(dirname "$0")" && pwd)
fixtures="$here/../tests/fixtures/fat"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1

# volume <name> <KiB> <mkfs options...>
volume() {
    name=$1 kib=$2
    shift 2
    img="$work/$name.img"
    mkfs.fat -C "$@" "$img" "$kib" >/dev/null
    mmd -i "$img" ::/DCIM ::/DCIM/100CAMERA ::/GONE ::/GONE/INNER
    mcopy -i "$img" "$fixtures/sunset.jpg" "::/DCIM/100CAMERA/Holiday photo from the beach.jpg"
    mcopy -i "$img" "$fixtures/beach.jpg" ::/DCIM/100CAMERA/P2.JPG
    mcopy -i "$img" "$fixtures/shell.png" ::/GONE/INNER/SHELL.PNG
    mcopy -i "$img" "$fixtures/tone.mp3" ::/GONE/TONE.MP3
    mcopy -i "$img" "$fixtures/chirp.wav" ::/DEL.WAV
    mcopy -i "$img" "$fixtures/beach.jpg" ::/KEEP.JPG
    mdel -i "$img" ::/DEL.WAV
    mdeltree -i "$img" ::/GONE
    # Cut after the last sector that holds anything.
    python3 - "$img" "$out/$name" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
end = len(data.rstrip(b'\0'))
end = (end + 511) // 512 * 512
open(sys.argv[2], 'wb').write(data[:end])
PY
}

volume fat12-512k 512 -F 12 -s 1
volume fat12-1m-4k 1024 -F 12 -s 8
volume fat16-4m 4096 -F 16 -s 1
volume fat16-8m-1k 8192 -F 16 -s 2
# The smallest FAT32 volume mkfs.fat makes; the fuzz entry serves its first 2 MiB.
volume fat32-33m 33792 -F 32 -s 1
# Odd length: served as it is, so the reads past its end fail (its FATs and root folder stay
# readable, its files do not).
head -c 49665 "$out/fat16-4m" >"$out/fat16-4m-unreadable-tail"
# Free clusters that begin with the signatures of the two user-added types of the fuzz entry.
python3 - "$out/fat12-512k" "$out/fat12-512k-usertypes" <<'PY'
import sys
data = bytearray(open(sys.argv[1], 'rb').read()) + bytes(40960)
data[-20480:-20476] = b'QRVL'
data[-8192:-8188] = b'QRWL'
open(sys.argv[2], 'wb').write(data)
PY
