#!/usr/bin/env bash
# Where each lossy encoder's low-pass leaves the content, per bit rate: full-
# band stereo noise at 44.1 kHz through the encoder and back, measured by
# tonarium-scan's content meter (the "bandwidth_hz" of a WAV record). The
# tables in src/integrity/lossy_claim.cpp come from this; lame also prints
# its own transition band, shown beside.
#
# usage: eval/lossy_lowpass.sh BUILD/tonarium-scan
set -euo pipefail

scan=${1:?usage: $0 TONARIUM_SCAN}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sox -n -r 44100 -b 16 -c 2 noise.wav synth 8 whitenoise vol 0.3
for b in 96 112 128 160 192 224 256 320; do
    echo "lame $b: $(lame -b "$b" noise.wav mp3-$b.mp3 2>&1 | grep -o 'transition band: .*')"
    lame --quiet --decode mp3-$b.mp3 mp3-$b.wav
done
for b in 96 128 160 192 256 320; do
    ffmpeg -v error -y -i noise.wav -c:a aac -b:a ${b}k aac-$b.m4a
    ffmpeg -v error -y -i aac-$b.m4a -ar 44100 aac-$b.wav
    oggenc -Q -b "$b" noise.wav -o vorbis-$b.ogg
    oggdec -Q vorbis-$b.ogg -o vorbis-$b.wav
done
for b in 64 96 128 160 192 256; do
    opusenc --quiet --bitrate "$b" noise.wav opus-$b.opus
    ffmpeg -v error -y -i opus-$b.opus opus-$b.wav
done
"$scan" --format json ./*.wav > records.jsonl || true
/usr/bin/python3 - <<'PY'
import json
for line in open("records.jsonl"):
    r = json.loads(line)
    if r.get("type") == "track":
        c = r["content"]
        print(f"{r['path'][2:-4]:12} content to {c['bandwidth_hz']:8.0f} Hz  wall {c['wall']}")
PY
