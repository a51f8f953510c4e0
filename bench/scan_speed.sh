#!/usr/bin/env bash
# tonarium-scan's CPU time per minute of audio beside that of `flac -t`
# (decoding with libFLAC and checking the MD5 signature, the floor of any
# scan that reads every sample), on generated FLAC tracks of three lengths:
# 30 seconds, 5 minutes and 60 minutes, 44.1 kHz stereo 16-bit, alternating
# full-band pink noise with noise low-passed at 16 kHz (the shape of a decoded
# MP3). One job; the commands run in turn, round after round, so a drift of
# the machine's speed touches them alike; each figure is the median of the
# rounds, in CPU seconds (user + system) per audio minute.
#
#     bench/scan_speed.sh
#
# $BUILD_DIR (default build-bench in the repository) holds the optimised
# build and, once made, the tracks; $RUNS (default 3) rounds; $LENGTHS
# (default "30 300 3600") the track lengths in seconds. $TONARIUM_SCAN times
# another build of the scanner (no build is made then), for a before-and-after
# comparison. Needs flac, sox and GNU time (/usr/bin/time).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}
lengths=${LENGTHS:-30 300 3600}

if [[ -z ${TONARIUM_SCAN:-} ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target tonarium-scan >"$build/scan_speed_build.log" 2>&1 ||
    { cat "$build/scan_speed_build.log"; exit 1; }
fi
scan=${TONARIUM_SCAN:-$build/tonarium-scan}

# About ten minutes of audio per length (at least one track), so that the
# short tracks' start-up costs count as often as they would in a collection.
make_tracks() {  # folder seconds
  local count=$(( 600 / $2 )) t wav
  (( count >= 1 )) || count=1
  mkdir -p "$1"
  for t in $(seq 1 "$count"); do
    wav=$1/$t.wav
    if (( t % 2 )); then
      sox -R -r 44100 -c 2 -n -b 16 "$wav" synth "$2" pinknoise vol 0.3
    else
      sox -R -r 44100 -c 2 -n -b 16 "$wav" synth "$2" whitenoise vol 0.3 lowpass 16000 lowpass 16000
    fi
    flac -s -f -o "$1/$t.flac" "$wav"
    rm -f "$wav"
  done
  touch "$1/complete"
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The scans must never touch the user's results store.
export XDG_CACHE_HOME=$work/cache

# CPU seconds (user + system) of one command, its output thrown away.
cpu_seconds() {
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >/dev/null 2>&1 ||
    { echo "failed: $*" >&2; exit 1; }
  awk '{ print $1 + $2 }' "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "CPU seconds per audio minute, one job, median of $runs rounds ($(nproc) cores)"
printf '%-14s %9s %9s %9s %11s %11s\n' input 'flac -t' 'scan -m0' 'scan -m8' '-m0/flac' '-m8/flac'
for seconds in $lengths; do
  folder=$build/scan-speed/$seconds
  [[ -f $folder/complete ]] || make_tracks "$folder" "$seconds"
  files=("$folder"/*.flac)
  minutes=$(awk -v n="${#files[@]}" -v s="$seconds" 'BEGIN { print n * s / 60 }')
  : >"$work/flac"; : >"$work/m0"; : >"$work/m8"
  for _ in $(seq 1 "$runs"); do
    cpu_seconds flac -s -t "${files[@]}" >>"$work/flac"
    cpu_seconds "$scan" --no-store -q -j1 -m0 "${files[@]}" >>"$work/m0"
    cpu_seconds "$scan" --no-store -q -j1 -m8 "${files[@]}" >>"$work/m8"
  done
  f=$(median <"$work/flac"); m0=$(median <"$work/m0"); m8=$(median <"$work/m8")
  awk -v s="$seconds" -v n="${#files[@]}" -v min="$minutes" -v f="$f" -v a="$m0" -v b="$m8" 'BEGIN {
    label = (s < 60) ? s " s" : s / 60 " min"
    printf "%-14s %9.3f %9.3f %9.3f %10.2fx %10.2fx\n", n " x " label, f / min, a / min, b / min, a / f, b / f
  }'
done
