#!/bin/sh
# Renders the program's pictures from their SVG sources under resources/svg/ into the PNG sets the
# resource collection holds. The PNGs are committed, so building needs no SVG tool; run this again
# after editing a source. Needs rsvg-convert (librsvg2-bin).
#
#   resources/svg/dpi/*.svg       -> resources/Resources/{96,120,144}-DPI/*.png  (x1, x1.25, x1.5)
#   resources/svg/title/*.svg     -> resources/Title/{96,120,144}-DPI/*.png
#   resources/svg/scrollbar/*.svg -> resources/Resources/ScrollBar/*.png         (x1)
#   resources/svg/badges/*.svg    -> resources/Badges/*.png, listed as ":/images/<name>.png" (48 x 48)
#   the ruler's tick lines        -> resources/Resources/{96,120,144}-DPI/img_{Big,Small}VLine.png
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
res="$root/resources"

# The width and height attributes of an SVG's root element (plain numbers, as our sources write them).
svg_size() {
    sed -n 's/.*<svg[^>]* width="\([0-9.]*\)" height="\([0-9.]*\)".*/\1 \2/p' "$1" | head -n 1
}

# Sizes are truncated, as the program truncates every scaled size, so a picture fills its label exactly.
render() { # source, destination folder, factor
    set -- "$1" "$2" "$3" $(svg_size "$1")
    w=$(awk -v v="$4" -v f="$3" 'BEGIN { printf "%d", v * f }')
    h=$(awk -v v="$5" -v f="$3" 'BEGIN { printf "%d", v * f }')
    mkdir -p "$2"
    rsvg-convert -w "$w" -h "$h" -o "$2/$(basename "$1" .svg).png" "$1"
}

for set in "96-DPI 1" "120-DPI 1.25" "144-DPI 1.5"; do
    name=${set% *}
    factor=${set#* }
    for svg in "$res"/svg/dpi/*.svg; do render "$svg" "$res/Resources/$name" "$factor"; done
    for svg in "$res"/svg/title/*.svg; do render "$svg" "$res/Title/$name" "$factor"; done
done
for svg in "$res"/svg/scrollbar/*.svg; do render "$svg" "$res/Resources/ScrollBar" 1; done
# The type badges of the file-types page, one size for every set.
for svg in "$res"/svg/badges/*.svg; do render "$svg" "$res/Badges" 1; done

# The ruler's tick lines are written pixel by pixel: one black column whose top pixel is lighter
# (big: 1 x 15, alpha 231 then 255; small: 1 x 8, alpha 180 then 240), the same in every set.
for name in 96-DPI 120-DPI 144-DPI; do
    python3 - "$res/Resources/$name" <<'PY'
import struct, sys, zlib
def line(path, alphas):
    rows = b"".join(b"\0" + bytes((0, 0, 0, a)) for a in alphas)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, len(alphas), 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)
line(sys.argv[1] + "/img_BigVLine.png", [231] + [255] * 14)
line(sys.argv[1] + "/img_SmallVLine.png", [180] + [240] * 7)
PY
done
# The forms name some pictures without a set folder; they show where no set applies.
for name in img_SelectRegion img_Seperator RefreshDrive img_MainSettings img_TitleWithLine img_BlankWithLine; do
    cp "$res/Resources/96-DPI/$name.png" "$res/Resources/$name.png"
done
for name in img_Removable img_ProgressLogo img_File img_SoftwareUpdate img_MainPageLine img_PhotoGroup img_AudioGroup \
    img_VideoGroup img_m4r; do
    cp "$res/Resources/96-DPI/$name.png" "$res/$name.png"
done

# The start-up animation: a block running along a groove, eight frames per set (ImageMagick).
# ImageMagick's own convert, also where another program of that name comes first on PATH.
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert
anim() { # destination folder, factor
    w=$(awk -v f="$2" 'BEGIN { printf "%d", 120 * f }')
    h=$(awk -v f="$2" 'BEGIN { printf "%d", 12 * f }')
    tmp=$(mktemp -d)
    for i in 0 1 2 3 4 5 6 7; do
        x0=$(awk -v i="$i" -v w="$w" 'BEGIN { printf "%d", (w - w / 4) * i / 7 }')
        x1=$(awk -v x="$x0" -v w="$w" 'BEGIN { printf "%d", x + w / 4 }')
        "$convert" -size "${w}x${h}" xc:'#e6e6e6' -fill '#ffffff' -stroke '#9aa8b8' \
            -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) 4,4" -stroke none -fill '#2d6fae' \
            -draw "roundrectangle $x0,1 $x1,$((h - 2)) 3,3" "$tmp/f$i.png"
    done
    "$convert" -delay 10 -loop 0 -dispose previous "$tmp"/f?.png "$1/img_InitProgress.gif"
    rm -rf "$tmp"
}
anim "$res/Resources/96-DPI" 1
anim "$res/Resources/120-DPI" 1.25
anim "$res/Resources/144-DPI" 1.5

# The saved-scans page's loading animation: eight dots on a ring, the bright one running round
# (written by a small GIF encoder, so no image tool is needed), 35 x 35 times the set's factor.
for set in "96-DPI 1" "120-DPI 1.25" "144-DPI 1.5"; do
    python3 - "$res/Resources/${set% *}" "${set#* }" <<'PY'
import math, struct, sys

def lzw(indices, min_size):
    clear, end = 1 << min_size, (1 << min_size) + 1
    table = {bytes([i]): i for i in range(clear)}
    size, nxt = min_size + 1, end + 1
    out, acc, nbits = bytearray(), 0, 0
    def put(code):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    put(clear)
    w = b""
    for i in indices:
        wc = w + bytes([i])
        if wc in table:
            w = wc
            continue
        put(table[w])
        if nxt < 4096:
            table[wc] = nxt
            nxt += 1
            if nxt > (1 << size) and size < 12:
                size += 1
        else:
            put(clear)
            table = {bytes([k]): k for k in range(clear)}
            size, nxt = min_size + 1, end + 1
        w = bytes([i])
    if w:
        put(table[w])
    put(end)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)

def spinner(path, side):
    # Eight dots on a ring; the bright one runs round, the two behind it fade.
    palette = [(255, 255, 255), (45, 111, 174), (110, 155, 200), (170, 196, 222), (214, 222, 230)] + [(0, 0, 0)] * 3
    frames = []
    cx = cy = (side - 1) / 2
    ring, dot = side * 0.34, side * 0.1
    for f in range(8):
        px = [0] * (side * side)
        for k in range(8):
            a = 2 * math.pi * k / 8 - math.pi / 2
            x0, y0 = cx + ring * math.cos(a), cy + ring * math.sin(a)
            age = (f - k) % 8
            colour = 1 if age == 0 else 2 if age == 1 else 3 if age == 2 else 4
            for y in range(side):
                for x in range(side):
                    if (x - x0) ** 2 + (y - y0) ** 2 <= dot * dot:
                        px[y * side + x] = colour
        frames.append(px)
    g = bytearray(b"GIF89a" + struct.pack("<HHBBB", side, side, 0xF2, 0, 0))
    for c in palette:
        g += bytes(c)
    g += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for px in frames:
        # 80 ms a frame, colour 0 transparent, each frame replaces the last.
        g += b"\x21\xF9\x04\x09" + struct.pack("<H", 8) + b"\x00\x00"
        g += b"\x2C" + struct.pack("<HHHHB", 0, 0, side, side, 0)
        data = lzw(px, 3)
        g += b"\x03"
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            g += bytes([len(chunk)]) + chunk
        g += b"\x00"
    g += b"\x3B"
    open(path, "wb").write(g)

folder, factor = sys.argv[1], float(sys.argv[2])
spinner(folder + "/img_Scan.gif", int(35 * factor))
PY
done

# The resource collection lists every rendered picture under the prefix "/images"; the badges stand
# at its top, under their own names.
{
    echo '<!DOCTYPE RCC>'
    echo '<RCC version="1.0">'
    echo '<qresource prefix="/images">'
    (cd "$res" && find Resources Title img_Removable.png img_ProgressLogo.png img_File.png img_SoftwareUpdate.png \
        img_MainPageLine.png img_PhotoGroup.png img_AudioGroup.png img_VideoGroup.png img_m4r.png \
        \( -name '*.png' -o -name '*.gif' \) |
        LC_ALL=C sort) | sed 's|.*|    <file>&</file>|'
    (cd "$res" && find Badges -name '*.png' | LC_ALL=C sort) |
        sed 's|Badges/\(.*\)|    <file alias="\1">Badges/\1</file>|'
    echo '</qresource>'
    echo '</RCC>'
} > "$res/resources.qrc"
