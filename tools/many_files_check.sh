#!/usr/bin/env bash
# One-off check that a run over thousands of tracks closes each file after
# its track: COUNT small tracks are read in one run whose limit on open files
# is far below COUNT. The test suite runs the same on a few hundred files.
#
#   tools/many_files_check.sh [TONARIUM] [COUNT] [LIMIT]
#
# Defaults: build/tonarium, 2000 tracks, 64 open files.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
tool="${1:-$repo/build/tonarium}"
count="${2:-2000}"
limit="${3:-64}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Each track: one block of stereo noise (4096 frames).
{ "$repo/tools/wav_header.sh" 2 44100 16384; head -c 16384 /dev/urandom; } >"$work/0.wav"
for ((i = 1; i < count; i++)); do cp "$work/0.wav" "$work/$i.wav"; done

start=$SECONDS
set +e
(cd "$work" && ulimit -n "$limit" && exec "$tool" -d $(seq -f '%g.wav' 0 $((count - 1)))) \
  >"$work/out" 2>"$work/err"
status=$?
set -e
tracks=$(grep -c '^Processing file:' "$work/out" || true)
verdicts=$(grep -c -E '^(This track looks like (MPEG|CDDA) with probability [0-9]+%|Could not qualify the source of this track\.)$' "$work/out" || true)
echo "$count tracks, at most $limit open files: status $status, $tracks tracks read, $verdicts verdicts, $((SECONDS - start)) s"
tail -n 4 "$work/out"
if [[ $status -ne 0 || $tracks -ne $count || $verdicts -ne $count ]]; then
  echo "== FAILED"
  exit 1
fi
echo "== every track was read"
