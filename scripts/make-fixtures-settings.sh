#!/bin/sh
# Makes the disk of the scan-settings end-to-end test (tests/shell/tst_scansettings):
# tests/fixtures/settings/disk.img.qz, stored in the layout qUncompress reads (a big-endian length and
# a zlib stream), and disk-files.txt. Needs mkfs.fat, mtools, python3 and the media files of
# tests/fixtures/fat and tests/fixtures/video.
#
# disk.img  36 MiB: an MBR with one FAT32 partition (type 0x0C) from sector 2048 to the end, clusters
#   of one sector. Its root holds, in this order, a photo, a picture, a small movie and a ".qt" copy of
#   it, two audio files, and last a second photo, so that an end lowered below that photo leaves it
#   outside the region and everything else inside (the audio files in between are not searched).
#
# disk-files.txt lists, per file and separated by a tab, its name and the disk sector its data starts
# at (the partition's start plus the sector of its first cluster).
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/tests/fixtures/settings"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 LC_ALL=C

start=2048
sectors=71680
part="$work/part.img"
truncate -s $((sectors * 512)) "$part"
mkfs.fat -F 32 -S 512 -s 1 -h "$start" -n SETTINGS "$part" >/dev/null
fat="$here/tests/fixtures/fat"
video="$here/tests/fixtures/video"
cp "$video/plain.mp4" "$work/movie.qt"
for f in "$fat/beach.jpg" "$fat/shell.png" "$video/plain.mp4" "$work/movie.qt" "$fat/chirp.wav" "$fat/tone.mp3" \
    "$fat/sunset.jpg"; do
    mcopy -i "$part" "$f" ::/
done

mkdir -p "$out"
python3 - "$part" "$start" "$out" <<'PY'
import struct, subprocess, sys, zlib
part, start, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
data = open(part, "rb").read()
reserved, fats = struct.unpack_from("<HB", data, 14)
per_cluster = data[13]
fat_sectors = struct.unpack_from("<I", data, 36)[0]
first_data = reserved + fats * fat_sectors
# The MBR: one FAT32 (LBA) entry covering the partition.
mbr = bytearray(512)
mbr[446:462] = bytes([0, 0xFE, 0xFF, 0xFF, 0x0C, 0xFE, 0xFF, 0xFF]) + struct.pack("<II", start, len(data) // 512)
mbr[510:512] = b"\x55\xaa"
disk = bytes(mbr) + bytes((start - 1) * 512) + data
open(out + "/disk.img.qz", "wb").write(struct.pack(">I", len(disk)) + zlib.compress(disk, 9))
# First sectors from the root directory's short entries (first cluster high and low words).
lines = []
for name in ["beach.jpg", "shell.png", "plain.mp4", "movie.qt", "chirp.wav", "tone.mp3", "sunset.jpg"]:
    shown = subprocess.run(["mshowfat", "-i", part, "::/" + name], capture_output=True, text=True, check=True).stdout
    cluster = int(shown.split("<", 1)[1].split("-", 1)[0].split(">", 1)[0])
    lines.append("%s\t%d\n" % (name, start + first_data + (cluster - 2) * per_cluster))
open(out + "/disk-files.txt", "w").write("".join(lines))
PY
ls -l "$out"
cat "$out/disk-files.txt"
