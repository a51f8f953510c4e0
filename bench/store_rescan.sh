#!/usr/bin/env bash
# What the results store costs and saves:
#   - a rescan of an unchanged tree of $FILES (default 50,000) tiny tracks
#     whose records are all in the store, walk included (hyperfine);
#   - the first scan of that tree with a new store against --no-store, the
#     worst case for the store's share (each track costs almost nothing);
#   - the first scan of a few real-length tracks with and without a store;
#   - the store's size on disk.
#
#     bench/store_rescan.sh [SCANNER]
#
# SCANNER defaults to $BUILD_DIR/tonarium-scan (BUILD_DIR default: build-bench,
# built here when missing). $FILES tiny tracks in folders of 100; $RUNS
# (default 5) timed runs per command. Needs hyperfine, sox and Debian's python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
files=${FILES:-50000}
runs=${RUNS:-5}
scan=${1:-}
if [[ -z $scan ]]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j2 --target tonarium-scan >"$build/store_bench_build.log" 2>&1 ||
    { cat "$build/store_bench_build.log"; exit 1; }
  scan=$build/tonarium-scan
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Tiny tracks, each its own file and audio.
/usr/bin/python3 "$root/bench/make_tiny_tree.py" "$work/tree" "$files"

store=$work/store.sqlite
echo "== first scan of $files tiny tracks: with a new store, then without"
/usr/bin/time -f "with the store:  %e s wall, %U s user, %S s system, %M KB peak" \
  "$scan" -q -j2 --store "$store" "$work/tree" >/dev/null || true
/usr/bin/time -f "with --no-store: %e s wall, %U s user, %S s system, %M KB peak" \
  "$scan" -q -j2 --no-store "$work/tree" >/dev/null || true
echo "store: $(du -b "$store" | cut -f1) bytes ($(du -b "$store" | awk '{printf "%.1f", $1 / 1048576}') MiB) for $files records"

echo "== rescan of the unchanged tree (every record from the store)"
hyperfine --runs "$runs" --warmup 1 --ignore-failure --export-markdown "$work/rescan.md" \
  -n rescan "$scan -q -j2 --store '$store' '$work/tree' >/dev/null"
cat "$work/rescan.md"

echo "== first scan of 6 tracks of 30 s: with a new store, and without"
mkdir -p "$work/real"
for i in 1 2 3 4 5 6; do
  sox -R -r 44100 -c 2 -n -b 16 "$work/real/$i.wav" synth 30 pinknoise vol 0.3
done
hyperfine --runs "$runs" --ignore-failure --export-markdown "$work/first.md" \
  --prepare "rm -f '$work'/fresh.sqlite*" \
  -n 'new store' "$scan -q -j2 --store '$work/fresh.sqlite' '$work/real' >/dev/null" \
  -n 'no store' "$scan -q -j2 --no-store '$work/real' >/dev/null"
cat "$work/first.md"
