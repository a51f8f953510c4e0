#!/usr/bin/env bash
# The quantisation traces on dense, loud music: builds the dense corpus
# (dense_corpus.py), scans it with tonarium-scan at -m0 and tallies the traces
# per split (dense_tally.py) into eval/results/dense.md.
#
#   TONARIUM_SCAN=build/tonarium-scan eval/dense_run.sh
#
# Settings (environment):
#   TONARIUM_SCAN          the scanner to run (required: build it first)
#   TONARIUM_DENSE_WORK    corpus cache and scan output (default /tmp/dense-eval)
#   TONARIUM_DENSE_SOURCES 30-40 s sources per split (default 8)
#   TONARIUM_DENSE_LONG    3-5 minute sources per split (default 2)
#   TONARIUM_EVAL_JOBS     parallel jobs (default 2)
#   TONARIUM_DENSE_SPLITS  the splits to scan (default "design held-out")
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
scan=${TONARIUM_SCAN:?set TONARIUM_SCAN to a built tonarium-scan}
work=${TONARIUM_DENSE_WORK:-/tmp/dense-eval}
jobs=${TONARIUM_EVAL_JOBS:-2}
read -r -a splits <<<"${TONARIUM_DENSE_SPLITS:-design held-out}"
python=/usr/bin/python3

nice -n 19 "$python" "$here/dense_corpus.py" "$work" --sources "${TONARIUM_DENSE_SOURCES:-8}" \
  --long "${TONARIUM_DENSE_LONG:-2}" --jobs "$jobs"
folders=()
for split in "${splits[@]}"; do
  for class in "$work/corpus/$split"/*/; do
    folders+=("${class%/}")
  done
done
status=0
nice -n 19 "$scan" --format json -q -j "$jobs" -m 0 -o "$work/scan-m0.jsonl" "${folders[@]}" || status=$?
# 1, 2 and 4 are findings, not failures of the run.
if ((status > 7)); then
  echo "dense_run: tonarium-scan failed with status $status" >&2
  exit 1
fi
"$python" "$here/dense_tally.py" --manifest "$work/corpus/manifest.json" --scan "$work/scan-m0.jsonl" \
  --markdown "$here/results/dense.md"
