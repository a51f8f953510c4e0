#!/usr/bin/env bash
# One-off check of a track with more than 4 GiB of audio after its header,
# generated on the fly and piped into standard input, so nothing of that size
# touches the disk. The byte counter behind the progress line is 32 bits wide
# and wraps; the run must still end in a verdict with status 0, and every
# percentage must be a number the progress line can hold.
#
#   tools/large_input_check.sh [TONARIUM] [GIB]
#
# TONARIUM: the executable (default build/tonarium); use a sanitizer build
#           (-DTONARIUM_SANITIZE=ON, or build-fuzz/tonarium from fuzz/run.sh)
#           to have undefined behaviour stop the run.
# GIB:      audio size in GiB (default 4.5).
# PASSES:   space-separated DATA_SIZE:MODE pairs (default
#           "4294967295:0 1:8 0:8"): the data size the header claims (what
#           streaming writers put there, and 1, which drives the percentage
#           beyond the int range) and the detect mode.
# Takes minutes per pass in an optimised build, much longer under sanitizers.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
tool="${1:-$repo/build/tonarium}"
gib="${2:-4.5}"
passes="${PASSES:-4294967295:0 1:8 0:8}"
bytes=$(awk -v g="$gib" 'BEGIN { printf "%.0f", int(g * 1073741824 / 4) * 4 }')
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

failed=0
for pass in $passes; do
  data_size="${pass%%:*}" mode="${pass##*:}"
  echo "== $bytes bytes of stereo noise, data size $data_size, -m$mode"
  start=$SECONDS
  set +e
  { "$repo/tools/wav_header.sh" 2 44100 "$data_size"; head -c "$bytes" /dev/urandom; } |
    "$tool" -v "-m$mode" -- >"$work/out" 2>"$work/err"
  status=${PIPESTATUS[1]}
  set -e
  # One block of 16384 bytes per pass of the loop, then mode * 16384 skipped.
  expected_lines=$(((bytes + 16384 * (mode + 1) - 1) / (16384 * (mode + 1))))
  tr '\r' '\n' <"$work/err" | awk -v size="$data_size" -v want="$expected_lines" '
    /^Data analysis:\t\t\[-?[0-9]+%\]$/ {
      n++; p = $0; gsub(/[^0-9-]/, "", p); p += 0
      if (n == 1 || p < lo) lo = p; if (n == 1 || p > hi) hi = p; next }
    length($0) { bad++ }
    END {
      printf "progress lines %d (expected %d), percentages %d..%d, other lines %d\n", n, want, lo, hi, bad
      ok = n == want && !bad && lo >= 0
      if (size == 0) ok = ok && hi == 0
      if (size == 4294967295) ok = ok && hi <= 100
      if (size == 1) ok = ok && hi == 2147483647
      exit !ok }' || failed=1
  verdicts=$(grep -c -E '^(This track looks like (MPEG|CDDA) with probability [0-9]+%|Could not qualify the source of this track\.)$' "$work/out" || true)
  echo "status $status, verdict lines $verdicts, $((SECONDS - start)) s"
  tail -n 12 "$work/out"
  if [[ $status -ne 0 || $verdicts -ne 1 ]]; then failed=1; fi
done
if ((failed)); then echo "== FAILED"; else echo "== all passes ended as they should"; fi
exit "$failed"
