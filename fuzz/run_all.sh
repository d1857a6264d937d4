#!/bin/bash
# Runs every fuzz entry of a build for a number of minutes under its sanitizers, a few at a time:
#   fuzz/run_all.sh <build-fuzz folder> <work folder> <minutes> [at once] [entry...]
# Seeds are rebuilt into <work>/seeds; each entry grows <work>/corpus/<entry>, leaves what it finds
# in <work>/crash/<entry>/ and its output in <work>/log/<entry>.log. An entry's options come from
# its own source: "// fuzz-max-len: <bytes>" and "// fuzz-seeds: <kind>...".
set -eu
build=$(cd "${1:?usage: run_all.sh <build> <work> <minutes> [at once] [entry...]}" && pwd)
work=${2:?}
minutes=${3:?}
jobs=${4:-3}
shift 3
[ $# -gt 0 ] && shift
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work/corpus" "$work/crash" "$work/log"
work=$(cd "$work" && pwd)
"$here/make_seeds.sh" "$build" "$work/seeds"

if [ $# -gt 0 ]; then
    entries="$*"
else
    entries=$(cd "$here" && ls fuzz_*.cpp | sed 's/\.cpp$//')
fi

run_one() {
    name=$1
    source="$here/$name.cpp"
    maxlen=$(sed -n 's|^// fuzz-max-len: *\([0-9]*\).*|\1|p' "$source" | head -n1)
    seeds=""
    for kind in $(sed -n 's|^// fuzz-seeds:||p' "$source"); do
        seeds="$seeds $work/seeds/$kind"
    done
    mkdir -p "$work/corpus/$name" "$work/crash/$name"
    # shellcheck disable=SC2086
    "$build/$name" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
        -max_total_time=$((minutes * 60)) ${maxlen:+-max_len=$maxlen} \
        -artifact_prefix="$work/crash/$name/" "$work/corpus/$name" $seeds >"$work/log/$name.log" 2>&1 || true
    echo "$name: $(grep -E '^(#[0-9]+.*DONE|stat::number_of_executed_units|stat::average_exec_per_sec|==[0-9]+==ERROR|SUMMARY)' "$work/log/$name.log" | tr '\n' ' ')"
}

running=0
for name in $entries; do
    run_one "$name" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n 2>/dev/null || wait
        running=$((running - 1))
    fi
done
wait
