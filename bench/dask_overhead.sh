#!/usr/bin/env bash
# What spreading a scan over Dask costs on one machine: tonarium-scan -j2
# against examples/dask_scan.py on a local cluster of two worker processes
# of one thread each, on generated FLAC albums, with hyperfine (wall and
# CPU time); then the Dask run's own split between starting the cluster and
# scanning.
#
#     bench/dask_overhead.sh
#
# $BUILD_DIR (default build-bench in the repository) holds the optimised
# build with the Python module, and the albums; $ALBUMS (default 4) albums of
# $TRACKS (default 4) tracks of $TRACK_SECONDS (default 30) seconds; $RUNS
# (default 3) timed runs. Needs hyperfine, sox, flac and Debian's
# python3-distributed for /usr/bin/python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
albums=${ALBUMS:-4}
tracks=${TRACKS:-4}
seconds=${TRACK_SECONDS:-30}
runs=${RUNS:-3}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$build" -j2 --target tonarium-scan tonarium_python >"$build/dask_bench_build.log" 2>&1 ||
  { cat "$build/dask_bench_build.log"; exit 1; }
scan=$build/tonarium-scan
export PYTHONPATH=$build/python

collection=$build/dask-bench/${albums}x${tracks}x${seconds}
if [[ ! -f $collection/complete ]]; then
  echo "generating $albums albums of $tracks ${seconds}-second FLAC tracks in $collection"
  for a in $(seq 1 "$albums"); do
    mkdir -p "$collection/Album $a"
    for t in $(seq 1 "$tracks"); do
      wav="$collection/Album $a/$(printf '%02d' "$t").wav"
      sox -R -r 44100 -c 2 -n -b 16 "$wav" synth "$seconds" pinknoise vol 0.3
      flac -s -f -o "${wav%.wav}.flac" "$wav" && rm -f "$wav"
    done
  done
  touch "$collection/complete"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Both must write the same records: the comparison is of the same work.
XDG_CACHE_HOME=$work/cache "$scan" -q -j2 --format json "$collection" >"$work/scan.jsonl" || true
/usr/bin/python3 "$root/examples/dask_scan.py" --local 2 "$collection" >"$work/dask.jsonl" || true
/usr/bin/python3 -c "import json, sys; a, b = ([json.loads(l) for l in open(f)] for f in sys.argv[1:]); sys.exit(a != b)" \
  "$work/scan.jsonl" "$work/dask.jsonl" || { echo "the records differ"; exit 1; }

# Each scan finds an empty cache folder: no results kept by an earlier run.
hyperfine --runs "$runs" --export-csv "$work/t.csv" \
  -n 'tonarium-scan -j2' "XDG_CACHE_HOME=\$(mktemp -d -p '$work') $scan -q -j2 --format json '$collection' >/dev/null || true" \
  -n 'dask 2 local workers' "/usr/bin/python3 '$root/examples/dask_scan.py' --local 2 '$collection' >/dev/null || true" \
  >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log"; exit 1; }

echo "$albums albums x $tracks tracks x $seconds s, $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-24s %9s %9s %9s\n' command 'mean s' 'min s' 'cpu s'
awk -F, 'NR > 1 { printf "%-24s %9.2f %9.2f %9.2f\n", $1, $2, $7, $5 + $6; mean[NR] = $2 }
  END { printf "dask / scan: %.2f times (wall)\n", mean[3] / mean[2] }' "$work/t.csv"
echo "the Dask run's own split (cluster start, scan):"
for _ in $(seq 1 "$runs"); do
  /usr/bin/python3 "$root/examples/dask_scan.py" --local 2 --timing "$collection" 2>&1 >/dev/null | tail -1
done
