#!/usr/bin/env bash
# Builds the benchmarks in an optimised build of their own and runs them
# briefly; extra arguments go to Google Benchmark, for example
#     bench/run.sh --benchmark_filter=hartley --benchmark_repetitions=5
# The build folder is $BUILD_DIR, by default build-bench in the repository.
# Needs Google Benchmark and FFTW3 (apt-get install libbenchmark-dev libfftw3-dev).
#
# The line after the table gives the Hartley transform's CPU time as a ratio
# to FFTW's 8192-point FFTW_DHT measured in the same run; it is also the
# vs_fftw_dht counter of hartley_transform.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTONARIUM_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target tonarium_bench >"$build/run_build.log" 2>&1 ||
  { cat "$build/run_build.log"; exit 1; }
exec "$build/bench/tonarium_bench" --benchmark_min_time=0.2 "$@"
