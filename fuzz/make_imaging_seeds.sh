#!/bin/sh
# Seeds of fuzz_image_trailer: the golden image tails of the tests behind a few sectors, as whole
# image files of each kind.
set -eu
out=${1:?usage: make_imaging_seeds.sh <folder>}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
for tail in "$here"/../tests/fixtures/imaging/tail-*.bin; do
    name=$(basename "$tail" .bin)
    { head -c 2048 /dev/zero; cat "$tail"; } > "$out/$name.img"
done
