#!/usr/bin/env bash
# Runs the benchmarks and the batch measurement.
#   bench/run.sh [BENCH_BINARY QUORVANE_BINARY]
# Without arguments it configures and builds the bench preset first.
# QUORVANE_BENCH_LINES (default 10000000) sets the number of 15-byte input
# lines (a quarter as many lines of 100 bytes are coded too),
# QUORVANE_BENCH_ARGS extra options for the benchmark binary.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -eq 0 ]; then
    cmake --preset bench >/dev/null
    cmake --build --preset bench
    set -- build/bench/bench/quorvane_bench build/bench/cli/quorvane
fi
bench=$1 tool=$2
lines=${QUORVANE_BENCH_LINES:-10000000}

echo "== machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) online processors"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "== benchmarks"
"$bench" --benchmark_repetitions=9 --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true ${QUORVANE_BENCH_ARGS:-} | tee "$work/bench"
# The inputs, written a megabyte at a time: how a file was written decides
# how its cached pages are read back (pages written a few KiB at a time
# cost several times as much to read), which is the system's cost, not the
# tool's.
lines15=$work/lines15 lines100=$work/lines100
awk -v n="$lines" 'BEGIN { srand(7); for (i = 0; i < n; ++i) printf "%08d%07d\n", int(rand() * 1e8), int(rand() * 1e7) }' |
    dd of="$lines15" bs=1M iflag=fullblock status=none
awk -v n="$((lines / 4))" 'BEGIN { srand(7); for (i = 0; i < n; ++i) { for (j = 0; j < 10; ++j) printf "%010.0f", int(rand() * 1e10); printf "\n" } }' |
    dd of="$lines100" bs=1M iflag=fullblock status=none

# measure FILE COMMAND...: the median seconds of five runs of COMMAND on
# FILE, and the largest peak resident set (KiB)
measure() {
    local input=$1 start stop rss=0
    shift
    for _ in 1 2 3 4 5; do
        start=$(date +%s%N)
        /usr/bin/time -o "$work/time" -f "%M" "$@" <"$input" >/dev/null
        stop=$(date +%s%N)
        echo $(((stop - start) / 1000)) >>"$work/runs"
        rss=$(awk -v a="$rss" -v b="$(tail -n 1 "$work/time")" 'BEGIN { print (b > a ? b : a) }')
    done
    echo "$(sort -n "$work/runs" | sed -n 3p | awk '{ printf "%.4f", $1 / 1e6 }') $rss"
    rm -f "$work/runs"
}

# loop FILE: the median lines per second of five in-process loops over FILE
loop() {
    for _ in 1 2 3 4 5; do "$bench" --loop "$1"; done |
        sed -n 's/.*: \([0-9]*\) lines\/s/\1/p' | sort -n | sed -n 3p
}

# row FILE LOOP JOBS: a row of the batch table; appends "JOBS RATE RSS" to $work/jobs
row() {
    local seconds rss rate n
    n=$(wc -l <"$1")
    read -r seconds rss < <(measure "$1" "$tool" code -p 654321 -j "$3")
    rate=$(awk -v n="$n" -v s="$seconds" 'BEGIN { printf "%d", n / s }')
    [ -z "$one" ] && one=$rate
    printf '%-22s %14d %8.2f %8.2f %7d KiB\n' "quorvane code -j $3" "$rate" \
        "$(awk -v a="$rate" -v b="$2" 'BEGIN { print a / b }')" \
        "$(awk -v a="$rate" -v b="$one" 'BEGIN { print a / b }')" "$rss"
    echo "$3 $rate $rss" >>"$work/jobs"
}

header() {
    printf '%-22s %14s %8s %8s %10s\n' "run" "lines/s" "vs loop" "vs 1 job" "peak RSS"
    printf '%-22s %14d %8s %8s %10s\n' "in-process loop" "$1" "1.00" "" ""
}

echo "== batch: $lines lines of 15 bytes"
loop15=$(loop "$lines15")
header "$loop15"
one=""
jobs=1
max=$(nproc)
while :; do
    row "$lines15" "$loop15" "$jobs"
    [ "$jobs" -ge "$max" ] && break
    jobs=$((jobs * 2 > max ? max : jobs * 2))
done
mv "$work/jobs" "$work/jobs15"

echo "== batch: $((lines / 4)) lines of 100 bytes"
loop100=$(loop "$lines100")
header "$loop100"
one=""
row "$lines100" "$loop100" 1
mv "$work/jobs" "$work/jobs100"

# The ratios the performance targets name, from the runs above.
echo "== targets"
ratio() { sed -n "s/^$1.* \([0-9.]*\)\$/\1/p" "$work/bench" | head -n 1; }
for size in 15 100 200; do
    printf '%-66s %8s\n' "lanes in-process vs Quorvane per record, $size B, AVX2" "$(ratio "\\[3\\] $size B")"
    printf '%-66s %8s\n' "lanes in-process vs Quorvane per record, $size B, AVX-512" "$(ratio "\\[4\\] $size B")"
done
read -r _ one _ < <(head -n 1 "$work/jobs15")
read -r most many rss < <(tail -n 1 "$work/jobs15")
read -r _ one100 _ < <(head -n 1 "$work/jobs100")
printf '%-66s %8.2f\n' "quorvane code -j 1 vs Quorvane per record in-process, 15 B lines" \
    "$(awk -v a="$one" -v b="$loop15" 'BEGIN { print a / b }')"
printf '%-66s %8.2f\n' "quorvane code -j 1 vs Quorvane per record in-process, 100 B lines" \
    "$(awk -v a="$one100" -v b="$loop100" 'BEGIN { print a / b }')"
printf '%-66s %8.2f\n' "quorvane code -j $most vs Quorvane per record in-process, 15 B lines" \
    "$(awk -v a="$many" -v b="$loop15" 'BEGIN { print a / b }')"
printf '%-66s %8s\n' "one Quorvane call on 15 B vs one MD5() call" "$(ratio '\[2\]')"
printf '%-66s %8s\n' "peak RSS at -j $most" "$((rss / 1024)) MiB"
