#!/usr/bin/env bash
# tonarium-scan against the shell pipeline a user would otherwise write, on
# generated FLAC albums:
#   - wall and CPU time with hyperfine of
#       find ... -print0 | xargs -0 -P2 -I{} sh -c 'ffmpeg -v error -i "{}" -f wav - | tonarium -m0 --'
#     and of tonarium-scan -m0 at -j1 and -j2;
#   - peak resident memory of tonarium-scan -j2 from /usr/bin/time, on the
#     albums and on a folder of a few long tracks, to show that it follows
#     neither the number nor the length of the files.
#
#     bench/scan_vs_pipeline.sh
#
# $BUILD_DIR (default build-bench in the repository) holds the optimised
# build and, once made, the albums; $ALBUMS (default 2) albums of $TRACKS
# (default 6) tracks of $TRACK_SECONDS (default 60) seconds; $RUNS (default
# 3) timed runs per command. Needs hyperfine, flac, sox and ffmpeg.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
albums=${ALBUMS:-2}
tracks=${TRACKS:-6}
seconds=${TRACK_SECONDS:-60}
runs=${RUNS:-3}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target tonarium tonarium-scan >"$build/scan_bench_build.log" 2>&1 ||
  { cat "$build/scan_bench_build.log"; exit 1; }
tool=$build/tonarium
scan=$build/tonarium-scan

# Albums alternate full-band pink noise with noise low-passed at 16 kHz (the
# shape of a decoded MP3), so both verdicts are in the mix; the analysis costs
# about the same per block either way.
make_track() {  # path seconds index
  local wav=$1.wav
  if (( $3 % 2 )); then
    sox -R -r 44100 -c 2 -n -b 16 "$wav" synth "$2" pinknoise vol 0.3
  else
    sox -R -r 44100 -c 2 -n -b 16 "$wav" synth "$2" whitenoise vol 0.3 lowpass 16000 lowpass 16000
  fi
  flac -s -f -o "$1.flac" "$wav"
  rm -f "$wav"
}

collection=$build/scan-bench/${albums}x${tracks}x${seconds}
if [[ ! -f $collection/complete ]]; then
  echo "generating $albums albums of $tracks ${seconds}-second FLAC tracks in $collection"
  for a in $(seq 1 "$albums"); do
    mkdir -p "$collection/Album $a"
    for t in $(seq 1 "$tracks"); do
      make_track "$collection/Album $a/$(printf '%02d' "$t") - Track" "$seconds" "$t"
    done
  done
  touch "$collection/complete"
fi
long=$build/scan-bench/long-3x1200
if [[ ! -f $long/complete ]]; then
  echo "generating three 20-minute FLAC tracks in $long"
  mkdir -p "$long"
  for t in 1 2 3; do make_track "$long/$t" 1200 "$t"; done
  touch "$long/complete"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TONARIUM=$tool COLLECTION=$collection
audio_seconds=$(( albums * tracks * seconds ))

cat >"$work/pipeline.sh" <<'END'
find "$COLLECTION" -name "*.flac" -print0 |
  xargs -0 -P2 -I{} sh -c 'ffmpeg -v error -i "{}" -f wav - | "$TONARIUM" -m0 --' >/dev/null 2>&1
END
hyperfine --runs "$runs" --warmup 1 --export-csv "$work/t.csv" \
  -n pipeline "bash $work/pipeline.sh" \
  -n 'scan -j1' "$scan --no-store -q -m0 -j1 '$collection' >/dev/null" \
  -n 'scan -j2' "$scan --no-store -q -m0 -j2 '$collection' >/dev/null" >"$work/hyperfine.log" 2>&1 ||
  { cat "$work/hyperfine.log"; exit 1; }

echo "$albums albums x $tracks tracks x $seconds s = $audio_seconds s of audio, $(nproc) cores"
printf '%-10s %9s %9s %9s %10s\n' command 'mean s' 'min s' 'cpu s' 'x real'
awk -F, -v s="$audio_seconds" 'NR > 1 { printf "%-10s %9.3f %9.3f %9.3f %10.0f\n", $1, $2, $7, $5 + $6, s / $2; mean[$1] = $2 }
  END {
    printf "pipeline / scan -j2: %.2f times\n", mean["pipeline"] / mean["scan -j2"]
    printf "scan -j1 / scan -j2: %.2f times\n", mean["scan -j1"] / mean["scan -j2"]
  }' "$work/t.csv"

peak() {  # peak resident set in MiB of a scan
  /usr/bin/time -f %M "$scan" --no-store -q -m0 -j2 "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'
}
echo "peak RSS, scan -j2: $(peak "$collection") MiB on the albums, $(peak "$long") MiB on 3 x 20 min tracks"
