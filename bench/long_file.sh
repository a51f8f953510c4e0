#!/usr/bin/env bash
# One long file on several cores: tonarium-scan's wall and CPU time on a
# single generated 60-minute FLAC file (44.1 kHz stereo 16-bit pink noise)
# at one job and at four, at -m0 and -m8, and the speed-up of four jobs over
# one. The runs alternate, round after round, so a drift of the machine's
# speed touches them alike; each figure is the median of the rounds. The
# records of one job and of four are compared too: they must be the same.
#
#     bench/long_file.sh
#
# $BUILD_DIR (default build-bench in the repository) holds the optimised
# build and, once made, the file; $RUNS (default 3) rounds; $SECONDS_LONG
# (default 3600) the file's length; $JOBS (default 4) the jobs beside one.
# $TONARIUM_SCAN times another build of the scanner (no build is made then).
# Needs flac, sox and GNU time (/usr/bin/time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}
length=${SECONDS_LONG:-3600}
jobs=${JOBS:-4}

if [[ -z ${TONARIUM_SCAN:-} ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target tonarium-scan >"$build/long_file_build.log" 2>&1 ||
    { cat "$build/long_file_build.log"; exit 1; }
fi
scan=${TONARIUM_SCAN:-$build/tonarium-scan}

file=$build/long-file/$length.flac
if [[ ! -f $file ]]; then
  mkdir -p "$(dirname "$file")"
  sox -R -r 44100 -c 2 -n -b 16 "$file.wav" synth "$length" pinknoise vol 0.3
  flac -s -f -o "$file" "$file.wav"
  rm -f "$file.wav"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The scans must never touch the user's results store.
export XDG_CACHE_HOME=$work/cache

# Wall and CPU seconds (user + system) of one scan, its records kept.
timed_scan() {  # output-file args...
  local out=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/time" "$scan" --no-store -q --format json "$@" "$file" \
    >"$out" 2>/dev/null || { echo "failed: $scan $*" >&2; exit 1; }
  awk '{ print $1, $2 + $3 }' "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "One ${length}-s file, median of $runs rounds ($(nproc) cores): wall and CPU seconds"
printf '%-6s %9s %9s %9s %9s %9s\n' mode 'wall -j1' 'CPU -j1' "wall -j$jobs" "CPU -j$jobs" speed-up
for mode in 0 8; do
  : >"$work/one"; : >"$work/many"
  for _ in $(seq 1 "$runs"); do
    timed_scan "$work/one.json" -m"$mode" -j1 >>"$work/one"
    timed_scan "$work/many.json" -m"$mode" -j"$jobs" >>"$work/many"
    cmp -s "$work/one.json" "$work/many.json" ||
      { echo "-m$mode: the records of -j1 and -j$jobs differ" >&2; exit 1; }
  done
  w1=$(cut -d' ' -f1 "$work/one" | median); c1=$(cut -d' ' -f2 "$work/one" | median)
  wn=$(cut -d' ' -f1 "$work/many" | median); cn=$(cut -d' ' -f2 "$work/many" | median)
  awk -v m="$mode" -v w1="$w1" -v c1="$c1" -v wn="$wn" -v cn="$cn" 'BEGIN {
    printf "%-6s %9.2f %9.2f %9.2f %9.2f %8.2fx\n", "-m" m, w1, c1, wn, cn, w1 / wn
  }'
done
