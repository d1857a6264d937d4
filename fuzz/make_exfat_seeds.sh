#!/bin/sh
# Seeds of fuzz_exfat_scan: small exFAT volumes made with mkfs.exfat and written through a loop
# mount with exfat-fuse's driver (needs root and /dev/fuse), holding folders, pictures and sounds,
# some deleted, one file in two fragments, files that begin with a user type's signature, and
# photos in pieces with the root folder unreadable. Each is
# cut after its last non-zero sector (the fuzz entry pads it back to its volume length).
#   fuzz/make_exfat_seeds.sh <folder>
set -eu
out=${1:?usage: make_exfat_seeds.sh <folder>}
here=$(cd "$(dirname "$0")" && pwd)
media="$here/../tests/fixtures/fat"
work=$(mktemp -d)
trap 'umount "$work/m" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$out" "$work/m"

# volume <name> <size> <mkfs options...>
volume() {
    name=$1 size=$2
    shift 2
    img="$work/$name.img"
    truncate -s "$size" "$img"
    mkfs.exfat -b 4K "$@" "$img" >/dev/null
    mount -t exfat-fuse -o loop "$img" "$work/m"
    mkdir -p "$work/m/DCIM/100CAMERA" "$work/m/GONE/INNER" "$work/m/KEEP/OLD"
    cp "$media/beach.jpg" "$work/m/DCIM/100CAMERA/Holiday photo from the beach.jpg"
    cp "$media/shell.png" "$work/m/GONE/INNER/shell.png"
    cp "$media/chirp.wav" "$work/m/GONE/chirp.wav"
    cp "$media/beach.jpg" "$work/m/KEEP/OLD/old.jpg"
    cp "$media/chirp.wav" "$work/m/deleted.wav"
    head -c 300 "$media/beach.jpg" > "$work/m/split.jpg"
    sync
    cp "$media/shell.png" "$work/m/spacer.png"
    sync
    tail -c +301 "$media/beach.jpg" >> "$work/m/split.jpg"
    # Files that begin with the signature of the fuzz entry's user-added type: one kept, one deleted.
    (printf 'QRWL'; head -c 5000 "$media/sunset.jpg") >"$work/m/KEEP/user.bin"
    (printf 'QRWL'; head -c 9000 "$media/sunset.jpg") >"$work/m/user-gone.bin"
    rm -r "$work/m/GONE" "$work/m/KEEP/OLD" "$work/m/deleted.wav" "$work/m/user-gone.bin"
    umount "$work/m"
    # Cut after the last sector that holds anything.
    python3 - "$img" "$out/$name" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
end = len(data)
while end > 512 and not any(data[end - 512:end]):
    end -= 512
open(sys.argv[2], "wb").write(data[:end])
PY
}

volume c512 1M -c 512
volume c4k 1M -c 4K
volume c2k 2M -c 2K

# Photos in pieces between other files (P3 around P2, P4 to P6 over the gaps of deleted one-cluster
# files, chained through the FAT), padded to 2 sectors more than a multiple of 4: the entry fails
# its root folder's first cluster, and the carving reads what it finds in used clusters as the
# table gives them.
photos="$here/../tests/fixtures/layouts"
img="$work/fragmented.img"
truncate -s 1M "$img"
mkfs.exfat -b 4K -c 4K "$img" >/dev/null
mount -t exfat-fuse -o loop "$img" "$work/m"
mkdir "$work/m/DCIM"
cp "$photos/photo1.jpg" "$work/m/DCIM/P1.JPG"
sync
head -c 4096 /dev/zero | tr '\0' 'G' >"$work/m/DCIM/GAP.BIN"
sync
cp "$photos/photo2.jpg" "$work/m/DCIM/P2.JPG"
sync
rm "$work/m/DCIM/GAP.BIN"
sync
cp "$photos/photo3.jpg" "$work/m/DCIM/P3.JPG"
sync
mkdir "$work/m/FILL"
for n in 1 2 3 4 5 6 7 8; do
    printf x >"$work/m/FILL/F$n.BIN"
    sync
done
rm "$work/m/FILL/F1.BIN" "$work/m/FILL/F3.BIN" "$work/m/FILL/F5.BIN" "$work/m/FILL/F7.BIN"
sync
for n in 4 5; do
    cp "$photos/photo$n.jpg" "$work/m/DCIM/P$n.JPG"
    sync
done
umount "$work/m"
python3 - "$img" "$out/fragmented-root" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
end = len(data)
while end > 512 and not any(data[end - 512:end]):
    end -= 512
data = data[:end]
open(sys.argv[2], "wb").write(data + bytes(((2 - end // 512) % 4) * 512))
PY
