#!/bin/sh
# Renders the program's pictures from their SVG sources under resources/svg/ into the PNG sets the
# resource collection holds. The PNGs are committed, so building needs no SVG tool; run this again
# after editing a source. Needs rsvg-convert (librsvg2-bin).
#
#   resources/svg/dpi/*.svg       -> resources/Resources/{96,120,144}-DPI/*.png  (x1, x1.25, x1.5)
#   resources/svg/title/*.svg     -> resources/Title/{96,120,144}-DPI/*.png
#   resources/svg/scrollbar/*.svg -> resources/Resources/ScrollBar/*.png         (x1)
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
# The forms name some pictures without a set folder; they show where no set applies.
for name in img_SelectRegion img_Seperator RefreshDrive img_MainSettings img_TitleWithLine img_BlankWithLine; do
    cp "$res/Resources/96-DPI/$name.png" "$res/Resources/$name.png"
done
for name in img_Removable img_ProgressLogo img_File img_SoftwareUpdate img_MainPageLine; do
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

# The resource collection lists every rendered picture under the prefix "/images".
{
    echo '<!DOCTYPE RCC>'
    echo '<RCC version="1.0">'
    echo '<qresource prefix="/images">'
    (cd "$res" && find Resources Title img_Removable.png img_ProgressLogo.png img_File.png img_SoftwareUpdate.png \
        img_MainPageLine.png \( -name '*.png' -o -name '*.gif' \) |
        LC_ALL=C sort) | sed 's|.*|    <file>&</file>|'
    echo '</qresource>'
    echo '</RCC>'
} > "$res/resources.qrc"
