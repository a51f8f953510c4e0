#!/usr/bin/env bash
# How the hi-res checks of tonarium-scan do on files made here: CD masters
# of the eval corpus (cd-full and piano-quiet, 15 s each) padded to 24 bits
# and upsampled to 88.2, 96 and 192 kHz (and from 48 kHz to 96 kHz), against
# genuine 24-bit material at 96 and 192 kHz synthesised by sox (noise of
# three colours and tones, dithered, at three levels). Prints, per group, how
# many files were found padded and upsampled.
#
# usage: eval/hires_checks.sh BUILD/tonarium-scan [CORPUS_DIR] [MASTERS_PER_CLASS]
set -euo pipefail

scan=${1:?usage: $0 TONARIUM_SCAN [CORPUS_DIR] [MASTERS_PER_CLASS]}
corpus=${2:-/tmp/eval-work/corpus}
per_class=${3:-6}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{padded,up88,up96,up192,from48,genuine96,genuine192}

n=0
for class in cd-full piano-quiet; do
    for wav in $(ls "$corpus/design/$class"/*.wav | head -n "$per_class"); do
        n=$((n + 1))
        master="$work/m$n.wav"
        sox "$wav" "$master" trim 5 15
        sox "$master" -b 24 "$work/padded/$n.flac"
        sox "$master" -r 88200 -b 24 "$work/up88/$n.flac"
        sox "$master" -r 96000 -b 24 "$work/up96/$n.flac"
        sox "$master" -r 192000 -b 24 "$work/up192/$n.flac"
        sox "$master" -r 48000 "$work/m$n-48.wav"
        sox "$work/m$n-48.wav" -r 96000 -b 24 "$work/from48/$n.flac"
    done
done
i=0
for colour in whitenoise pinknoise brownnoise; do
    for level in 0.5 0.05 0.005; do
        i=$((i + 1))
        for rate in 96000 192000; do
            sox -R -r "$rate" -n -b 24 -c 2 "$work/genuine${rate%000}/$i.flac" \
                synth 10 "$colour" synth 10 sine mix "$((500 * i))" \
                synth 10 sine mix "$((25000 + 1000 * i))" vol "$level" dither
        done
    done
done

for group in padded up88 up96 up192 from48 genuine96 genuine192; do
    "$scan" --format json --jobs 2 "$work/$group"/*.flac > "$work/$group.jsonl" || true
done
/usr/bin/python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
print("| group | files | padded | upsampled | source rates named |")
print("|---|---|---|---|---|")
for group in ("padded", "up88", "up96", "up192", "from48", "genuine96", "genuine192"):
    tracks = [json.loads(l) for l in open(f"{work}/{group}.jsonl")]
    tracks = [t for t in tracks if t.get("type") == "track" and t["hires"]]
    padded = sum(t["hires"]["padded"] for t in tracks)
    upsampled = [t for t in tracks if t["hires"]["upsampled"]]
    rates = {}
    for t in upsampled:
        rates[t["hires"]["source_rate"]] = rates.get(t["hires"]["source_rate"], 0) + 1
    print(f"| {group} | {len(tracks)} | {padded} | {len(upsampled)} | "
          f"{', '.join(f'{k}: {v}' for k, v in sorted(rates.items())) or '-'} |")
PY
