# The benchmarks build and run; a trivial run time, and no timing is judged.
. "$(dirname "$0")/../lib.sh"
need_packages cmake ninja-build g++ libbenchmark-dev libssl-dev time
cmake --preset bench >/dev/null
cmake --build --preset bench
build/bench/bench/quorvane_bench --benchmark_min_time=0.001 >/dev/null
QUORVANE_BENCH_LINES=1000 QUORVANE_BENCH_ARGS="--benchmark_min_time=0.001 --benchmark_repetitions=1" \
    bench/run.sh build/bench/bench/quorvane_bench build/bench/cli/quorvane >/dev/null
