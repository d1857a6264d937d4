#!/bin/sh
# Rebuilds every seed folder of the fuzz entries below <folder>, one subfolder per kind:
#   fuzz/make_seeds.sh <build-fuzz folder> <folder>
# Each fuzz/make_<kind>_seeds.sh or .py makes <folder>/<kind>; "images" are the test fixtures and
# "header" the generated signature list (whole and cut). An entry names the kinds it takes in its
# "// fuzz-seeds:" line.
set -eu
build=${1:?usage: make_seeds.sh <build-fuzz folder> <folder>}
out=${2:?usage: make_seeds.sh <build-fuzz folder> <folder>}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out"
# Seed scripts that run a seed writer of the build find it here.
QUARVEL_FUZZ_BUILD=$(cd "$build" && pwd)
export QUARVEL_FUZZ_BUILD
for script in "$here"/make_*_seeds.sh "$here"/make_*_seeds.py; do
    [ -e "$script" ] || continue
    kind=$(basename "$script" | sed 's/^make_\(.*\)_seeds\..*$/\1/')
    rm -rf "${out:?}/$kind"
    # A script that cannot run here (some need root or FUSE) leaves its kind out, not the rest.
    case $script in
    *.py) python3 "$script" "$out/$kind" || echo "make_seeds: $script failed; no $kind seeds" >&2 ;;
    *) sh "$script" "$out/$kind" || echo "make_seeds: $script failed; no $kind seeds" >&2 ;;
    esac
done
rm -rf "$out/images" "$out/header"
mkdir -p "$out/images" "$out/header"
find "$here/../tests/fixtures" -type f -size -1024k -exec cp {} "$out/images/" \;
cp "$build/HeaderFile.cfg" "$out/header/"
head -c 3210 "$build/HeaderFile.cfg" >"$out/header/ten-records"
