#!/bin/sh
# Makes the TIFF-based camera raw files of the second raw group (DNG, PEF, NRW, ERF, Panasonic,
# Sony, Mamiya, Kodak) into tests/fixtures/rawtiff/. They are laid out byte by byte from the
# formats' descriptions, with JPEG previews made by ImageMagick and exiftool: no real camera made
# them. The outputs are committed, so the tests need none of these tools; run this again only to
# remake them (ImageMagick, exiftool, python3).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out=$here/../tests/fixtures/rawtiff
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
cd "$tmp"

convert -size 160x120 gradient:red-blue -fill white -draw 'circle 80,60 100,80' -strip -quality 75 big.jpg
convert -size 40x30 gradient:green-yellow -strip -quality 75 thumb.jpg
# A JPEG whose EXIF (first segment, no JFIF) carries a thumbnail, as Panasonic raws embed it.
cp big.jpg exif.jpg
exiftool -q -overwrite_original -JFIF:all= "-ThumbnailImage<=thumb.jpg" exif.jpg

python3 "$here/make-fixtures-rawtiff.py" "$out" big.jpg thumb.jpg exif.jpg
