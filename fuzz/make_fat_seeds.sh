#!/bin/sh
# Seeds of fuzz_fat_scan: small FAT12 and FAT16 volumes made with mkfs.fat and mtools, holding
# folders, pictures and sounds, some of them deleted, some in pieces. Each is cut after its last non-zero sector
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
    cut "$img" "$out/$name"
}

# Cut after the last sector that holds anything.
cut() {
    python3 - "$1" "$2" <<'PY'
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
# Another media byte than F8, which its FATs begin with too.
volume fat16-4m-f9 4096 -F 16 -s 1 -M 0xF9
# The smallest FAT32 volume mkfs.fat makes; the fuzz entry serves its first 2 MiB.
volume fat32-33m 33792 -F 32 -s 1
# Photos in pieces between other files (P3 around P2, P4 to P6 over the gaps of deleted one-cluster
# files), as the carving past an unreadable root reads them through their chains: each padded to 3
# sectors more than a multiple of 4 (the entry fails the root folder) and to 7 more than a multiple
# of 8 (the FATs too).
photos="$here/../tests/fixtures/layouts"
fragmented() { # fragmented <name> <KiB> <mkfs options...>
    name=$1 kib=$2
    shift 2
    img="$work/$name.img"
    mkfs.fat -C "$@" "$img" "$kib" >/dev/null
    head -c 8192 /dev/zero | tr '\0' 'U' >"$work/filler"
    head -c 4096 /dev/zero | tr '\0' 'G' >"$work/gap"
    mcopy -i "$img" "$work/filler" ::/FILLER.BIN
    mmd -i "$img" ::/DCIM ::/FILL
    mcopy -i "$img" "$photos/photo1.jpg" ::/DCIM/P1.JPG
    mcopy -i "$img" "$work/gap" ::/DCIM/GAP.BIN
    mcopy -i "$img" "$photos/photo2.jpg" ::/DCIM/P2.JPG
    mdel -i "$img" ::/DCIM/GAP.BIN
    mcopy -i "$img" "$photos/photo3.jpg" ::/DCIM/P3.JPG
    for n in 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16; do
        printf x >"$work/F$n.BIN"
        mcopy -i "$img" "$work/F$n.BIN" ::/FILL/
    done
    for n in 01 03 05 07 09 11 13 15; do
        mdel -i "$img" "::/FILL/F$n.BIN"
    done
    for n in 4 5 6; do
        mcopy -i "$img" "$photos/photo$n.jpg" "::/DCIM/P$n.JPG"
    done
    cut "$img" "$work/$name.cut"
    python3 - "$work/$name.cut" "$out/$name-root" "$out/$name-root-fat" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
for target, modulo, rest in ((sys.argv[2], 4, 3), (sys.argv[3], 8, 7)):
    sectors = len(data) // 512
    open(target, 'wb').write(data + bytes(((rest - sectors) % modulo) * 512))
PY
}
fragmented fat12-fragmented 1024 -F 12 -s 8
fragmented fat16-fragmented 4096 -F 16 -s 1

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

# FAT32 as the scanner takes it in 4,096 sectors: sectors per FAT of at least 267 and below a tenth
# of the volume. mtools reads FAT32 only from 65,525 clusters on, so the files go onto the smallest
# volume mkfs.fat makes; the volume is then cut to 4,096 sectors with 300 sectors per FAT (its
# files lie in the first clusters, whose numbers and places in the data area stay the same).
img="$work/fat32.img"
mkfs.fat -C -F 32 -s 1 "$img" 33792 >/dev/null
mmd -i "$img" ::/DCIM ::/DCIM/100CAMERA ::/GONE ::/GONE/INNER
mcopy -i "$img" "$fixtures/beach.jpg" "::/DCIM/100CAMERA/A long name for a photo.jpg"
mcopy -i "$img" "$fixtures/shell.png" ::/GONE/INNER/SHELL.PNG
mcopy -i "$img" "$fixtures/chirp.wav" ::/GONE/CHIRP.WAV
mcopy -i "$img" "$fixtures/tone.mp3" ::/DEL.MP3
mcopy -i "$img" "$fixtures/beach.jpg" ::/KEEP.JPG
mdel -i "$img" ::/DEL.MP3
mdeltree -i "$img" ::/GONE
python3 - "$img" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], 'rb').read())
reserved, spf = struct.unpack_from('<H', data, 14)[0], struct.unpack_from('<I', data, 36)[0]
fat = lambda n: data[(reserved + n * spf) * 512:(reserved + n * spf + 300) * 512]
system = reserved + 2 * 300
out = data[:reserved * 512] + fat(0) + fat(1) + \
    data[(reserved + 2 * spf) * 512:(reserved + 2 * spf + 4096 - system) * 512]
for boot in (0, 6 * 512):
    struct.pack_into('<I', out, boot + 32, 4096)
    struct.pack_into('<I', out, boot + 36, 300)
assert len(out) == 4096 * 512
open(sys.argv[1], 'wb').write(out)
PY
cut "$img" "$out/fat32-4096"

# A deleted folder whose first sector was written over: its entries (long names, spilling into the
# cluster's second sector) are found from that sector on.
img="$work/lost.img"
mkfs.fat -C -F 12 -s 4 "$img" 1024 >/dev/null
mmd -i "$img" ::/GONE ::/GONE/LOST
for n in 1 2 3 4 5 6 7 8; do
    mcopy -i "$img" "$fixtures/beach.jpg" "::/GONE/LOST/Photo number $n of the lost folder.jpg"
done
mdeltree -i "$img" ::/GONE
python3 - "$img" <<'PY'
import struct, sys
with open(sys.argv[1], 'r+b') as f:
    data = bytearray(f.read())
    reserved, fats, roots, spf = struct.unpack_from('<H', data, 14)[0], data[16], \
        struct.unpack_from('<H', data, 17)[0], struct.unpack_from('<H', data, 22)[0]
    spc = data[13]
    root = (reserved + fats * spf) * 512
    first_data = root + roots * 32
    def cluster_at(c):
        return first_data + (c - 2) * spc * 512
    def deleted_entry(start, name):
        for at in range(start, start + spc * 512 if start >= first_data else first_data, 32):
            if data[at] == 0xE5 and data[at + 1:at + 11] == name[1:] and data[at + 11] & 0x10:
                return struct.unpack_from('<H', data, at + 26)[0]
        raise SystemExit('folder entry not found')
    gone = deleted_entry(root, b'GONE       ')
    lost = deleted_entry(cluster_at(gone), b'LOST       ')
    data[cluster_at(lost):cluster_at(lost) + 512] = b'x' * 512
    f.seek(0)
    f.write(data)
PY
cut "$img" "$out/fat12-lost-folder"

# Deleted files of the kinds whose first cluster is checked against their first bytes (office
# documents, PDF, movies, archives), each beginning as its kind does, and one that does not.
img="$work/kinds.img"
mkfs.fat -C -F 16 -s 1 "$img" 4096 >/dev/null
kinds="$work/kinds"
mkdir -p "$kinds"
python3 - "$kinds" <<'PY'
import os, sys
pad = bytes(range(256)) * 8
files = {
    'OLD.DOC': b'\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1', 'Slides of the year.pptx': b'PK\x03\x04\x14\x00',
    'PAPER.PDF': b'%PDF-1.4\n', 'CLIP.MP4': b'\x00\x00\x00\x18ftypmp42', 'OLD.MOV': b'\x00\x00\x00\x08wide',
    'MOVIE.AVI': b'RIFF\x00\x10\x00\x00AVI ', 'ARCHIVE.ZIP': b'PK\x03\x04', 'TAPE.MPG': b'\x00\x00\x01\xba',
    'WRONG.PDF': b'not a pdf',
}
for name, head in files.items():
    open(os.path.join(sys.argv[1], name), 'wb').write(head + pad)
PY
for f in "$kinds"/*; do
    mcopy -i "$img" "$f" "::/$(basename "$f")"
done
for f in "$kinds"/*; do
    mdel -i "$img" "::/$(basename "$f")"
done
cut "$img" "$out/fat16-deleted-kinds"

# The FAT32 volume without its boot sector, walked from its copy at 6; a FAT16 volume whose FATs
# both begin F0 while its boot sector says F8; and a FAT16 volume of 8 reserved sectors, its
# sectors per cluster lost, that keeps at 6 the copy of a FAT32 volume formatted before it.
python3 - "$out" <<'PY'
import os, struct, sys
out = sys.argv[1]
fat32 = bytearray(open(os.path.join(out, 'fat32-4096'), 'rb').read())
copy = bytes(fat32[6 * 512:7 * 512])
fat32[0:512] = bytes(512)
open(os.path.join(out, 'fat32-4096-from-copy'), 'wb').write(fat32)
fat16 = bytearray(open(os.path.join(out, 'fat16-4m'), 'rb').read())
reserved, fats, spf = struct.unpack_from('<H', fat16, 14)[0], fat16[16], struct.unpack_from('<H', fat16, 22)[0]
for n in range(fats):
    fat16[(reserved + n * spf) * 512] = 0xF0
open(os.path.join(out, 'fat16-4m-fats-f0'), 'wb').write(fat16)
PY
img="$work/stale.img"
mkfs.fat -C -F 16 -s 1 -R 8 "$img" 4096 >/dev/null
mcopy -i "$img" "$fixtures/beach.jpg" ::/KEEP.JPG
python3 - "$img" "$out/fat32-4096" <<'PY'
import sys
with open(sys.argv[1], 'r+b') as f:
    data = bytearray(f.read())
    data[6 * 512:7 * 512] = open(sys.argv[2], 'rb').read()[6 * 512:7 * 512]
    data[13] = 0
    f.seek(0)
    f.write(data)
PY
cut "$img" "$out/fat16-stale-fat32-copy"
