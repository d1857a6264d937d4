#!/bin/bash
# Replays the seeds and corpora of every entry of a coverage build and reports the lines of src/
# each source file ran:
#   fuzz/coverage.sh <build-cov folder> <work folder> [entry...]
# <work> is the folder fuzz/run_all.sh filled (seeds/, corpus/<entry>/); the merged profile lands
# in <work>/coverage.profdata, the per-file table in <work>/coverage.txt and the functions that
# never ran in <work>/uncovered-functions.txt.
set -eu
build=$(cd "${1:?usage: coverage.sh <build-cov> <work> [entry...]}" && pwd)
work=$(cd "${2:?}" && pwd)
shift 2
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../src" && pwd)
if [ $# -gt 0 ]; then
    entries="$*"
else
    entries=$(cd "$here" && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi
profiles="$work/profraw"
rm -rf "$profiles"
mkdir -p "$profiles"
objects=()
for name in $entries; do
    [ -x "$build/$name" ] || continue
    source="$here/$name.cpp"
    maxlen=$(sed -n 's|^// fuzz-max-len: *\([0-9]*\).*|\1|p' "$source" | head -n1)
    inputs=()
    [ -d "$work/corpus/$name" ] && inputs+=("$work/corpus/$name")
    for kind in $(sed -n 's|^// fuzz-seeds:||p' "$source"); do
        [ -d "$work/seeds/$kind" ] && inputs+=("$work/seeds/$kind")
    done
    [ ${#inputs[@]} -gt 0 ] || continue
    LLVM_PROFILE_FILE="$profiles/$name-%p.profraw" "$build/$name" -runs=0 -timeout=60 \
        ${maxlen:+-max_len=$maxlen} "${inputs[@]}" >"$work/replay-$name.log" 2>&1 || true
    objects+=(-object "$build/$name")
done
llvm-profdata merge -sparse "$profiles"/*.profraw -o "$work/coverage.profdata"
first=${objects[1]}
llvm-cov report "$first" "${objects[@]:2}" -instr-profile="$work/coverage.profdata" "$src" \
    >"$work/coverage.txt"
llvm-cov report --show-functions "$first" "${objects[@]:2}" -instr-profile="$work/coverage.profdata" "$src" \
    | awk '$1 !~ /^(Name|-+|TOTAL)$/ && NF >= 10 && $3 == $2 { print }' >"$work/uncovered-functions.txt"
cat "$work/coverage.txt"
