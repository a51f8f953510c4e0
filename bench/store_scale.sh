#!/usr/bin/env bash
# How a rescan's cost grows with the results store: trees of 20, 2,000,
# 20,000 and 200,000 tiny tracks (override with SIZES="..."), each scanned
# once to fill its store, then rescanned with every record read back.
# Prints, per size, the rescan's CPU per file (user + system, the best of
# $RUNS runs), the CPU per file beyond the 20-file tree's (start-up taken
# out), and the peak memory against the 20-file tree's.
#
#     bench/store_scale.sh [SCANNER]
#
# SCANNER defaults to $BUILD_DIR/tonarium-scan (BUILD_DIR default: build).
# The first scans use $FILL_JOBS jobs (default: every core); the rescans -j2.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
scan=${1:-${BUILD_DIR:-$root/build}/tonarium-scan}
sizes=${SIZES:-"20 2000 20000 200000"}
runs=${RUNS:-3}
fill_jobs=${FILL_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

make_tree() {
  /usr/bin/python3 "$root/bench/make_tiny_tree.py" "$1" "$2"
}

printf '%10s %14s %14s %12s %12s\n' files "CPU µs/file" "beyond 20" "peak MB" "+ over 20"
base_cpu=""
base_kb=""
for n in $sizes; do
  tree=$work/tree-$n
  store=$work/store-$n.sqlite
  make_tree "$tree" "$n"
  "$scan" -q -j"$fill_jobs" --store "$store" "$tree" >/dev/null || true
  best_cpu=""
  best_kb=""
  for ((i = 0; i < runs; i++)); do
    read -r cpu kb < <(/usr/bin/time -f "%U %S %M" "$scan" -q -j2 --store "$store" "$tree" 2>&1 >/dev/null |
                       awk '{ printf "%.3f %d\n", $1 + $2, $3 }')
    if [[ -z $best_cpu ]] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then
      best_cpu=$cpu
    fi
    if [[ -z $best_kb ]] || ((kb < best_kb)); then best_kb=$kb; fi
  done
  [[ -z $base_cpu ]] && { base_cpu=$best_cpu; base_kb=$best_kb; base_n=$n; }
  awk -v n="$n" -v c="$best_cpu" -v bc="$base_cpu" -v bn="$base_n" -v kb="$best_kb" -v bkb="$base_kb" 'BEGIN {
    beyond = (n > bn) ? sprintf("%.1f", (c - bc) / (n - bn) * 1e6) : "-"
    printf "%10d %14.1f %14s %12.1f %12.1f\n", n, c / n * 1e6, beyond, kb / 1024, (kb - bkb) / 1024 }'
  rm -rf "$tree"
done
