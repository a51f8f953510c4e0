#!/usr/bin/env bash
# Whole-run speed and memory of the built tool on generated 44.1 kHz stereo
# tracks (music-like, full-band noise, 16 kHz low-passed noise):
#   - wall time with hyperfine at -m0 and at the default -m8, as seconds of
#     audio per second of wall time (x real time), beside the time it takes
#     just to read the file once (cat, from the page cache);
#   - peak resident memory from /usr/bin/time -v, beside that of an empty
#     main compiled and linked the same way.
#
#     bench/whole_run.sh
#
# $BUILD_DIR (default build-bench in the repository) holds the optimised
# build and, once made, the tracks; $TRACK_SECONDS (default 300) is their
# length, $RUNS (default 3) the timed runs per command. $TONARIUM times
# another build of the tool instead, for a before-and-after comparison.
# Needs hyperfine.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
seconds=${TRACK_SECONDS:-300}
runs=${RUNS:-3}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTONARIUM_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target tonarium tonarium_make_tracks tonarium_empty_main >"$build/whole_run_build.log" 2>&1 ||
  { cat "$build/whole_run_build.log"; exit 1; }
tool=${TONARIUM:-$build/tonarium}

tracks=$build/bench-tracks/$seconds
if [[ ! -f $tracks/complete ]]; then
  mkdir -p "$tracks"
  echo "generating ${seconds}-second tracks in $tracks"
  "$build/bench/tonarium_make_tracks" "$tracks" "$seconds"
  touch "$tracks/complete"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Mean and fastest wall time and mean CPU time (user + system) of one
# command, in seconds. On a shared machine the CPU time is the steadier.
timed() {
  hyperfine --shell=none --runs "$runs" --warmup 1 --export-csv "$work/t.csv" "$1" >/dev/null 2>&1
  awk -F, 'NR == 2 { print $2, $7, $5 + $6 }' "$work/t.csv"
}

echo "x real time: seconds of audio per second (wall mean, wall best, CPU mean)"
printf '%-12s %-6s %9s %9s %9s %8s %8s %8s\n' track mode 'mean s' 'min s' 'cpu s' 'x wall' 'x best' 'x cpu'
for name in music noise lowpass-16k; do
  wav=$tracks/$name.wav
  for mode in -m0 -m8 read; do
    if [[ $mode == read ]]; then
      read -r mean min cpu < <(timed "cat $wav")
    else
      read -r mean min cpu < <(timed "$tool -v $mode $wav")
    fi
    awk -v t="$name" -v m="$mode" -v mean="$mean" -v min="$min" -v cpu="$cpu" -v s="$seconds" \
      'BEGIN { printf "%-12s %-6s %9.4f %9.4f %9.4f %8.0f %8.0f %8.0f\n", t, m, mean, min, cpu, s / mean, s / min, s / cpu }'
  done
done

# Peak resident memory varies by some tens of KiB from run to run (where
# the loader places things, how many pages of the libraries are faulted in
# around the ones used), so each is the median of five runs.
peak_kib() {
  for _ in 1 2 3 4 5; do
    /usr/bin/time -o "$work/rss" -f %M "$@" >/dev/null 2>&1
    cat "$work/rss"
  done | sort -n | sed -n 3p
}
empty=$(peak_kib "$build/bench/tonarium_empty_main")
echo
echo "peak resident memory (KiB, median of 5): empty main $empty"
for mode in -m0 -m8; do
  tool_peak=$(peak_kib "$tool" -v $mode "$tracks/music.wav" "$tracks/noise.wav" "$tracks/lowpass-16k.wav")
  echo "  tonarium $mode, all three tracks: $tool_peak, $((tool_peak - empty)) above the empty main"
done
