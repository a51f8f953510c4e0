#!/usr/bin/env bash
# How often tonarium-scan doubts a lossy file's claim, on MP3s made by this
# script from the eval corpus (eval/run.sh builds it):
#   straight   lame -b 320 of a genuine master (cd-full, dense-loud, piano-quiet)
#   from-128   lame -b 320 of the corpus's decoded 128 kbit/s MP3s (mp3-cbr128)
#   from-192   lame -b 320 of its decoded 192 kbit/s MP3s (mp3-cbr192)
# A file is flagged when its record's claim names a source bit rate.
#
# usage: eval/lossy_claims.sh BUILD/tonarium-scan [CORPUS_DIR]
set -euo pipefail

scan=${1:?usage: $0 TONARIUM_SCAN [CORPUS_DIR]}
corpus=${2:-/tmp/eval-work/corpus}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

encode() {  # encode CLASS... -> $work/GROUP/
    local group=$1; shift
    mkdir -p "$work/$group"
    for class in "$@"; do
        for split in design held-out; do
            for wav in "$corpus/$split/$class"/*.wav; do
                [[ -e $wav ]] || continue
                lame --quiet -b 320 "$wav" "$work/$group/$split-$class-$(basename "$wav" .wav).mp3"
            done
        done
    done
}
encode straight cd-full dense-loud piano-quiet
encode from-128 mp3-cbr128
encode from-192 mp3-cbr192

for group in straight from-128 from-192; do
    "$scan" --no-store --format json --jobs 2 "$work/$group"/*.mp3 > "$work/$group.jsonl" || true
done

/usr/bin/python3 - "$work" <<'PY'
import json, statistics, sys
work = sys.argv[1]
print("| group | files | flagged | source rate named | content stops (median kHz) |")
print("|---|---|---|---|---|")
for group in ("straight", "from-128", "from-192"):
    records = [json.loads(l) for l in open(f"{work}/{group}.jsonl")]
    tracks = [r for r in records if r.get("type") == "track"]
    flagged = [t for t in tracks if t["claim"] and t["claim"]["source_kbps"]]
    named = {}
    for t in flagged:
        named[t["claim"]["source_kbps"]] = named.get(t["claim"]["source_kbps"], 0) + 1
    stops = [t["claim"]["content_to_hz"] / 1000 for t in tracks
             if t["claim"] and t["claim"]["content_to_hz"]]
    share = 100.0 * len(flagged) / len(tracks) if tracks else 0.0
    print(f"| {group} | {len(tracks)} | {len(flagged)} ({share:.0f}%) | "
          f"{', '.join(f'{k}: {v}' for k, v in sorted(named.items())) or '-'} | "
          f"{statistics.median(stops) if stops else float('nan'):.1f} |")
PY
