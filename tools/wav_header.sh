#!/usr/bin/env bash
# Writes a 44-byte 16-bit PCM WAV header to standard output:
#   tools/wav_header.sh CHANNELS SAMPLE_RATE DATA_SIZE
# DATA_SIZE is what the "data" chunk header claims (0 to 4294967295); the
# RIFF size is set to 0xFFFFFFFF, as streaming writers leave it.
set -euo pipefail
channels="$1" rate="$2" data_size="$3"

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }

printf 'RIFF'; le32 4294967295; printf 'WAVEfmt '; le32 16
le16 1; le16 "$channels"; le32 "$rate"; le32 $((rate * channels * 2)); le16 $((channels * 2)); le16 16
printf 'data'; le32 "$data_size"
