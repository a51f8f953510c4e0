#!/usr/bin/env bash
# What checking an album image by its cue sheet costs against checking the
# same image whole: CPU time (user + system) of one job, so the tracks'
# parallelism does not hide their cost, and the wall time with -j4.
#
#     bench/cue_image.sh [SCANNER]
#
# The image: $TRACKS (default 10) tracks of $SECONDS (default 240) seconds of
# music-like noise at 44.1 kHz, FLAC with its MD5 signature, a cue beside it;
# the same image without the signature (no second pass for the image's own
# record). $RUNS (default 3) runs per command, the best kept. SCANNER defaults
# to $BUILD_DIR/tonarium-scan (BUILD_DIR default: build-bench, built here
# when missing). Needs sox and flac. Runs without the results store.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
tracks=${TRACKS:-10}
seconds=${SECONDS_PER_TRACK:-240}
runs=${RUNS:-3}
scan=${1:-}
if [[ -z $scan ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target tonarium-scan >"$build/cue_bench_build.log" 2>&1 ||
    { cat "$build/cue_bench_build.log"; exit 1; }
  scan=$build/tonarium-scan
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CACHE_HOME=$work/cache

total=$((tracks * seconds))
sox -R -n -r 44100 -b 16 -c 2 "$work/image.wav" synth "$total" pinknoise \
  synth "$total" sine mix 440 vol 0.3
mkdir -p "$work/signed" "$work/unsigned"
flac -s -f -o "$work/signed/album.flac" "$work/image.wav"
flac -s -f --no-md5-sum -o "$work/unsigned/album.flac" "$work/image.wav" 2>/dev/null ||
  { cp "$work/signed/album.flac" "$work/unsigned/album.flac"; metaflac --remove-all-tags \
      "$work/unsigned/album.flac"; }
rm "$work/image.wav"
{
  echo 'FILE "album.flac" WAVE'
  for ((t = 1; t <= tracks; ++t)); do
    start=$(((t - 1) * seconds))
    printf '  TRACK %02d AUDIO\n    TITLE "Track %d"\n    INDEX 01 %02d:%02d:00\n' \
      "$t" "$t" $((start / 60)) $((start % 60))
  done
} | tee "$work/signed/album.cue" >"$work/unsigned/album.cue"

# The best of $runs: "cpu wall" in seconds.
best() {
  local cpu=999999 wall=999999 c w
  for ((r = 0; r < runs; ++r)); do
    read -r c w < <(/usr/bin/time -f '%U %S %e' "$@" 2>&1 >/dev/null | tail -1 |
      awk '{print $1 + $2, $3}')
    cpu=$(awk -v a="$cpu" -v b="$c" 'BEGIN{print (b < a) ? b : a}')
    wall=$(awk -v a="$wall" -v b="$w" 'BEGIN{print (b < a) ? b : a}')
  done
  echo "$cpu $wall"
}

echo "image: $tracks tracks of $seconds s, FLAC"
for kind in signed unsigned; do
  read -r whole_cpu _ < <(best "$scan" -q --no-store -j1 --no-cue "$work/$kind")
  read -r cue_cpu _ < <(best "$scan" -q --no-store -j1 "$work/$kind")
  read -r _ whole_wall < <(best "$scan" -q --no-store -j4 --no-cue "$work/$kind")
  read -r _ cue_wall < <(best "$scan" -q --no-store -j4 "$work/$kind")
  awk -v k="$kind" -v wc="$whole_cpu" -v cc="$cue_cpu" -v ww="$whole_wall" -v cw="$cue_wall" \
    'BEGIN{printf "%-8s -j1 cpu: whole %.2f s, by cue %.2f s (%.2fx); -j4 wall: whole %.2f s, by cue %.2f s\n",
           k, wc, cc, cc / wc, ww, cw}'
done
