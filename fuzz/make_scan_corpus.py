#!/usr/bin/env python3
"""Writes the seed corpus of the scanner's fuzz targets into fuzz/corpus/.

scan_file/: small files of every container the scanner is pointed at, made by
ffmpeg from one short generated track: FLAC (also 24-bit and in Ogg), WavPack,
ALAC in M4A and CAF, AIFF, Wave64, TTA, FLAC in Matroska, Vorbis in Ogg (a lossy
file), and WAV of 8, 16, 24 and 32 bits and float, 1 to 8 channels. A few
hundredths of a second each, so the fuzzer mutates headers and frames, not
megabytes of samples. Beside them, the shapes a probe from outside found:
zero bytes after the frames and between them (as an unfinished download
leaves them), a FLAC comment block of thousands of comments, an ID3v2 tag of
thousands of frames, playlists and a concatenation script under audio names,
and Matroska with two audio streams of different lengths.

scan_samples/: the 16-byte header of scan_samples_fuzzer.cpp and samples, for
the usual layouts, one MDCT frame, one granule, many channels, odd rates and a
track repeated past one trace excerpt.

Needs ffmpeg (Debian's has every encoder used here). The files ffmpeg writes
may differ by version; the seeds are only a start for the fuzzer.
"""

import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def tone(frames, channels, rate, seed=1):
    """A chord with a little noise, different per channel: compresses well, decodes to
    something the analysis and the trace detector both look at."""
    out = []
    state = seed
    for t in range(frames):
        for c in range(channels):
            state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
            noise = ((state >> 8) / 16777216.0 - 0.5) * 400
            v = sum(6000 * math.sin(2 * math.pi * f * (c + 1) * t / rate) for f in (220.0, 330.0, 1250.0))
            out.append(max(-32768, min(32767, int(v + noise))))
    return out


def wav16(samples, channels, rate):
    data = struct.pack("<%dh" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


# name, source channels, source rate, ffmpeg output options
FILES = [
    ("stereo.flac", 2, 44100, ["-c:a", "flac"]),
    ("mono_24bit_48k.flac", 1, 48000, ["-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"]),
    ("stereo_flac.ogg", 2, 44100, ["-c:a", "flac", "-f", "ogg"]),
    ("stereo.wv", 2, 44100, ["-c:a", "wavpack"]),
    ("six_channels.wv", 6, 44100, ["-c:a", "wavpack"]),
    ("stereo.m4a", 2, 44100, ["-c:a", "alac"]),
    ("stereo_alac.caf", 2, 44100, ["-c:a", "alac"]),
    ("stereo.aiff", 2, 44100, ["-c:a", "pcm_s16be"]),
    ("stereo_24bit.aiff", 2, 44100, ["-c:a", "pcm_s24be"]),
    ("stereo.w64", 2, 44100, ["-c:a", "pcm_s16le"]),
    ("stereo.tta", 2, 44100, ["-c:a", "tta"]),
    ("stereo_flac.mka", 2, 44100, ["-c:a", "flac"]),
    ("stereo_vorbis.ogg", 2, 44100, ["-c:a", "libvorbis", "-q:a", "0"]),
    ("stereo_u8.wav", 2, 44100, ["-c:a", "pcm_u8"]),
    ("stereo_16bit.wav", 2, 44100, ["-c:a", "pcm_s16le"]),
    ("stereo_24bit.wav", 2, 44100, ["-c:a", "pcm_s24le"]),
    ("stereo_32bit.wav", 2, 44100, ["-c:a", "pcm_s32le"]),
    ("stereo_float.wav", 2, 44100, ["-c:a", "pcm_f32le"]),
    ("mono_22k.wav", 1, 22050, ["-c:a", "pcm_s16le"]),
    ("eight_channels.wav", 8, 44100, ["-c:a", "pcm_s16le"]),
]

SOURCE_FRAMES = 1500  # 34 ms at 44.1 kHz: a few frames of every codec


def make_files(folder, work):
    os.makedirs(folder, exist_ok=True)
    for name, channels, rate, options in FILES:
        source = os.path.join(work, "source-%d-%d.wav" % (channels, rate))
        if not os.path.exists(source):
            with open(source, "wb") as f:
                f.write(wav16(tone(SOURCE_FRAMES, channels, rate), channels, rate))
        target = os.path.join(folder, name)
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                        "-i", source, "-map_metadata", "-1", "-fflags", "+bitexact",
                        "-flags:a", "+bitexact"] + options + [target], check=True)


def flac_with_comments(flac, count):
    """`flac` with a VORBIS_COMMENT block of `count` comments after STREAMINFO."""
    body = struct.pack("<I", 1) + b"x" + struct.pack("<I", count)
    body += b"".join(struct.pack("<I", len(c)) + c for c in (b"C%d=v" % i for i in range(count)))
    last = flac[4] & 0x80
    return flac[:4] + b"\0" + flac[5:42] + bytes([last | 4]) + len(body).to_bytes(3, "big") + body + flac[42:]


def with_id3_frames(data, count):
    frames = b"".join(b"TXXX" + struct.pack(">I", len(v)) + b"\0\0" + v
                      for v in (b"\0k%d\0v" % i for i in range(count)))
    size = len(frames)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\3\0\0" + syncsafe + frames + data


def make_probe_shapes(folder, work):
    def w(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    flac = open(os.path.join(folder, "stereo.flac"), "rb").read()
    half = len(flac) // 2
    w("zero_tail.flac", flac + bytes(65536))
    w("zero_hole.flac", flac[:half] + bytes(65536) + flac[half:])
    w("many_comments.flac", flac_with_comments(flac, 1000))
    w("many_id3_frames.flac", with_id3_frames(flac, 1000))
    w("concat_script.flac", b"ffconcat version 1.0\nfile stereo.flac\nfile concat_script.flac\n")
    w("playlist.flac", b"#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nstereo.flac\n#EXT-X-ENDLIST\n")
    shorter = os.path.join(work, "source-2-44100.wav")
    longer = os.path.join(work, "source-1-48000.wav")
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-t", "0.01",
                    "-i", shorter, "-i", longer, "-map", "0:a", "-map", "1:a", "-map_metadata", "-1",
                    "-fflags", "+bitexact", "-flags:a", "+bitexact", "-c:a", "flac",
                    os.path.join(folder, "two_streams.mka")], check=True)


def length_code(frames):
    """The header's length field for a track of at least `frames` frames (n^3 / 2^30)."""
    n = round((frames * 2**30) ** (1 / 3))
    while n ** 3 >> 30 < frames:
        n += 1
    return n


def samples_seed(channels_index, rate, claimed, frames, mode, flags, columns, rows, chunk_seed,
                 samples):
    length = length_code(frames) if frames else 0
    header = struct.pack("<BIIHBBBBB", channels_index, rate, claimed, length, mode, flags, columns, rows,
                         chunk_seed)
    assert len(header) == 16
    return header + struct.pack("<%dh" % len(samples), *samples)


def make_samples(folder):
    os.makedirs(folder, exist_ok=True)

    def w(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    # channels_index picks from 1..8, 11, 16, 64, 255 (index 0 is one channel).
    w("stereo_cd.bin", samples_seed(1, 44100, 8192, 0, 0, 2, 40, 30, 7, tone(4096, 2, 44100)))
    w("stereo_past_one_excerpt.bin",
      samples_seed(1, 44100, 90000, 80000, 8, 0, 20, 20, 3, tone(2048, 2, 44100, seed=2)))
    w("stereo_claims_less.bin",
      samples_seed(1, 44100, 100, 60000, 0, 0, 8, 8, 9, tone(1024, 2, 44100, seed=3)))
    w("mono_one_granule.bin", samples_seed(0, 44100, 0, 0, 0, 2, 16, 16, 1, tone(576, 1, 44100)))
    w("mono_one_mdct_frame.bin", samples_seed(0, 44100, 2048, 0, 0, 0, 16, 16, 2, tone(2048, 1, 44100)))
    w("eight_channels_96k.bin", samples_seed(7, 96000, 0, 0, 0, 2, 24, 12, 5, tone(600, 8, 96000)))
    w("three_channels_short_read.bin", samples_seed(2, 48000, 40000, 0, 0, 1, 8, 8, 4, tone(700, 3, 48000)))
    w("many_channels.bin", samples_seed(11, 8000, 0, 0, 40, 2, 8, 8, 6, tone(64, 255, 8000)))
    w("rate_1.bin", samples_seed(0, 1, 0, 0, 0, 2, 8, 8, 0, tone(300, 1, 44100)))
    w("header_only.bin", samples_seed(1, 44100, 44100, 0, 0, 3, 8, 8, 0, []))


def main():
    if shutil.which("ffmpeg") is None:
        sys.exit("make_scan_corpus.py: ffmpeg is needed (apt-get install ffmpeg)")
    with tempfile.TemporaryDirectory() as work:
        make_files(os.path.join(HERE, "corpus", "scan_file"), work)
        make_probe_shapes(os.path.join(HERE, "corpus", "scan_file"), work)
    make_samples(os.path.join(HERE, "corpus", "scan_samples"))


if __name__ == "__main__":
    main()
