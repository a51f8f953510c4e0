#!/usr/bin/env bash
# Makes the two example tracks: 5.5 seconds of synthesised stereo white noise
# as it would come off a CD, and the same audio after a round trip through a
# 160 kbit/s MP3 encoder and decoder. Needs sox and lame (Debian packages).
# The committed files are the reference; other versions of sox or lame may
# produce different samples.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sox -R -n -r 44100 -c 2 -b 16 noise-cd.wav synth 5.5 whitenoise vol 0.35
lame --quiet -b 160 noise-cd.wav "$work/noise.mp3"
lame --quiet --decode "$work/noise.mp3" noise-mp3.wav
