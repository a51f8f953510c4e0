#!/usr/bin/env bash
# Makes the example album, examples/album/: three short FLAC tracks of
# synthesised stereo audio as they would come off a CD, the second of them
# decoded from a 128 kbit/s MP3 first (a transcode, the fault tonarium-scan
# finds). Needs sox, lame and flac (Debian packages; `bash
# tools/install_packages.sh all` installs them). Every random choice is
# seeded, so a run with the same versions of the three programs writes the
# same bytes; the committed files are the reference.
set -euo pipefail
album="$(cd "$(dirname "$0")/.." && pwd)/examples/album"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$album"

# A track: a chord of plucked strings over quiet pink noise that reaches the
# top of the CD band, 3 seconds, 16-bit 44.1 kHz stereo.
track() {
  local out=$1 seconds=$2
  shift 2
  sox -R -n -r 44100 -c 2 -b 16 "$work/chord.wav" synth "$seconds" "$@" \
    fade 0.02 "$seconds" 0.3 vol 0.5
  sox -R -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth "$seconds" pinknoise vol 0.02
  sox -R -m "$work/chord.wav" "$work/noise.wav" -b 16 "$out"
}

track "$work/01.wav" 3 pluck C3 pluck E4 pluck G4
track "$work/02.wav" 3 pluck A2 pluck C4 pluck E4
track "$work/03.wav" 3 pluck F2 pluck A3 pluck C4

# The second track through an MP3 encoder and decoder.
lame --quiet -b 128 "$work/02.wav" "$work/02.mp3"
lame --quiet --decode "$work/02.mp3" "$work/02-decoded.wav"

encode() {
  flac --silent --force --best --no-padding -o "$album/$2" "$1"
}
encode "$work/01.wav" "01 First light.flac"
encode "$work/02-decoded.wav" "02 Second hand.flac"
encode "$work/03.wav" "03 Third time.flac"
ls -l "$album"
