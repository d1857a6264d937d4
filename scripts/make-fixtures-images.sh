#!/bin/sh
# Makes the small real picture files the recogniser tests read, into tests/fixtures/images/.
# The outputs are committed, so the tests need none of these tools; run this again only to
# remake them (ImageMagick, exiftool, libtiff-tools, netpbm, djvulibre, ffmpeg).
set -eu

out=$(cd "$(dirname "$0")/.." && pwd)/tests/fixtures/images
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$out"
cd "$tmp"

# A small picture with some structure so the codecs produce more than a few bytes.
convert -size 64x48 gradient:red-blue -fill white -draw 'circle 32,24 40,30' base.ppm
convert -size 16x12 gradient:green-yellow thumb.jpg

# JPEG: JFIF baseline, progressive, EXIF with a thumbnail, EXIF first, Photoshop APP13 thumbnail.
convert base.ppm -strip -quality 80 "$out/jfif.jpg"
convert base.ppm -strip -quality 80 -interlace Plane "$out/progressive.jpg"
cp "$out/jfif.jpg" exif.jpg
exiftool -q -overwrite_original -Make=Canon "-Model=Canon EOS 5D" \
    "-DateTimeOriginal=2010:08:15 14:30:00" "-ModifyDate=2010:08:15 14:30:00" \
    "-ThumbnailImage<=thumb.jpg" exif.jpg
cp exif.jpg "$out/jfif-exif.jpg"
exiftool -q -overwrite_original -JFIF:all= exif.jpg
cp exif.jpg "$out/exif-first.jpg"
cp "$out/jfif.jpg" ps.jpg
exiftool -q -overwrite_original "-PhotoshopThumbnail<=thumb.jpg" ps.jpg
cp ps.jpg "$out/photoshop.jpg"

# TIFF: ImageMagick writes the data first and IFD0 at the end; exiftool moves IFD0 to 8.
convert base.ppm -depth 8 -compress none "$out/datafirst.tif"
cp "$out/datafirst.tif" front.tif
exiftool -q -overwrite_original -Model=TestCam "-ModifyDate=2011:05:06 10:20:30" front.tif
cp front.tif "$out/ifd-front.tif"
tiffcp -c none -r 8 "$out/datafirst.tif" "$out/strips.tif"
tiffcp -c none -B "$out/datafirst.tif" "$out/bigendian.tif"
tiffcp -c none "$out/datafirst.tif" "$out/strips.tif" "$out/multipage.tif"
tiffcp -c none -t -w 16 -l 16 "$out/datafirst.tif" "$out/tiled.tif"
tiffcp -c none "$out/datafirst.tif" newdoc.tif
tiffset -s 269 NEWholiday.tiff newdoc.tif
cp newdoc.tif "$out/newdoc.tif"

# Other images.
convert base.ppm "$out/plain.png"
convert base.ppm "$out/plain.gif"
cp "$out/plain.gif" "$out/comment.gif"
exiftool -q -overwrite_original -Comment="Holiday at the sea, with a comment long enough to be worth reading back" \
    "$out/comment.gif"
cp "$out/plain.gif" "$out/xmp.gif"
exiftool -q -overwrite_original -XMP-dc:Title="Beach" "$out/xmp.gif"
convert -delay 20 base.ppm \( base.ppm -negate \) -loop 0 "$out/animated.gif"
convert base.ppm bmp3:"$out/header40.bmp"
convert base.ppm "$out/header124.bmp"
convert base.ppm -compress none "$out/plain.tga"
# ffmpeg writes the TGA 2.0 footer (26 bytes ending "TRUEVISION-XFILE.\0"); ImageMagick does not.
ffmpeg -loglevel error -y -i base.ppm -rle 0 "$out/footer.tga"
convert base.ppm -depth 8 -compress RLE "$out/rle.psd"
convert base.ppm -depth 8 -compress none "$out/raw.psd"
convert base.ppm "$out/plain.jp2"
convert base.ppm -colorspace gray -depth 8 "$out/gray8.pgm"
convert base.ppm -colorspace gray -depth 16 "$out/gray16.pgm"
ppmtoilbm base.ppm > "$out/plain.iff" 2>/dev/null
convert -size 64x48 xc:white -fill black -draw 'rectangle 8,8 40,30' page.pbm
cjb2 page.pbm "$out/single.djvu"
convert base.ppm page2.ppm
c44 page2.ppm page2.djvu
djvm -c "$out/multi.djvu" "$out/single.djvu" page2.djvu

ls -l "$out"
