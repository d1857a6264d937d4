#!/bin/bash
# Replays the seeds and corpora of every entry of a coverage build and reports the lines of src/
# each source file ran:
#   fuzz/coverage.sh <build-cov folder> <work folder> [entry...]
# <work> is the folder fuzz/run_all.sh filled (seeds/, corpus/<entry>/); the merged profile lands
# in <work>/coverage.profdata, the per-file table in <work>/coverage.txt, the functions that never
# ran (each after the file it is in) in <work>/uncovered-functions.txt, and the lines of the files
# that read outside bytes (fuzz/outside-bytes.txt) in <work>/outside-bytes.txt.
#
# Every compiled file counts, whether an entry links it or not: the build's coverage_every_file
# carries the map of all of them, so a file no entry reaches shows with its lines unrun.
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
[ -x "$build/coverage_every_file" ] && objects=(-object "$build/coverage_every_file" "${objects[@]}")
first=${objects[1]}
rest=("${objects[@]:2}")
# Only the program's own files: not the entries and their kits, not Qt's headers, not moc output.
ignore='(^|/)fuzz/[^/]+$|^/usr/|_autogen/'
llvm-cov report "$first" "${rest[@]}" -instr-profile="$work/coverage.profdata" -ignore-filename-regex="$ignore" \
    2>/dev/null | sed 's|^[./]*src/||' >"$work/coverage.txt"
# Functions that never ran, each after its file (paths below src/), demangled.
llvm-cov export -format=lcov "$first" "${rest[@]}" -instr-profile="$work/coverage.profdata" \
    -ignore-filename-regex="$ignore" 2>/dev/null |
    awk '/^SF:/ { file = substr($0, 4); sub(/^.*\/src\//, "", file) } /^FNDA:0,/ { print file "\t" substr($0, 8) }' |
    c++filt | sort -u >"$work/uncovered-functions.txt"
# The files that read outside bytes, with their line coverage against the goal.
if [ -f "$here/outside-bytes.txt" ]; then
    grep -v '^#' "$here/outside-bytes.txt" | grep . | while read -r file; do
        row=$(awk -v f="$file" '$1 == f { print }' "$work/coverage.txt" | head -n1)
        if [ -z "$row" ]; then
            printf '%-48s %s\n' "$file" "not compiled"
            continue
        fi
        # Columns: file, regions, missed, cover, functions, missed, executed, lines, missed, cover.
        echo "$row" | awk '{ mark = ($10 + 0 >= 90) ? "" : "  under 90 %"; printf "%-48s %6s lines %8s%s\n", $1, $8, $10, mark }'
    done >"$work/outside-bytes.txt"
fi
cat "$work/coverage.txt"
if [ -f "$work/outside-bytes.txt" ]; then
    echo
    echo "Files that read outside bytes:"
    cat "$work/outside-bytes.txt"
fi
