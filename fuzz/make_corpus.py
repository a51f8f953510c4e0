#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/.

Small crafted inputs, a few KB each, that reach the corners of the WAV road:
the usual stereo track, an 18-byte fmt chunk, odd and padded chunks, trailing
chunks, the size fields of streaming writers, many channels and odd sample
rates, silence and clipped samples. Deterministic: rerunning rewrites the
same bytes.
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(cid, body, size=None):
    return cid + struct.pack("<I", len(body) if size is None else size) + body


def wav(samples=b"", channels=2, rate=44100, bits=16, fmt_extra=b"", fmt_size=None,
        before=(), data_size=None, after=(), with_data=True, riff_size=None):
    fmt = struct.pack("<HHIIHH", 1, channels, rate, (rate * channels * 2) & 0xFFFFFFFF,
                      (channels * 2) & 0xFFFF, bits) + fmt_extra
    body = b"WAVE" + chunk(b"fmt ", fmt, fmt_size)
    for c in before:
        body += c
    if with_data:
        body += chunk(b"data", samples, data_size)
    for c in after:
        body += c
    return b"RIFF" + struct.pack("<I", len(body) if riff_size is None else riff_size) + body


def pcm(values):
    return struct.pack("<%dh" % len(values), *values)


def noise(count, amplitude=12000, seed=1):
    out = []
    state = seed
    for _ in range(count):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        out.append(int(amplitude * ((state >> 8) / 16777216.0 * 2.0 - 1.0)))
    return out


def sine(count, freq, rate=44100, amplitude=20000):
    return [int(amplitude * math.sin(2 * math.pi * freq * t / rate)) for t in range(count)]


def lowpassed(count, cutoff, rate=44100, taps=63):
    raw = noise(count + taps, 1.0)
    fc = cutoff / rate
    half = taps // 2
    kernel = []
    for i in range(taps):
        k = i - half
        s = 2 * fc if k == 0 else math.sin(2 * math.pi * fc * k) / (math.pi * k)
        w = 0.42 - 0.5 * math.cos(2 * math.pi * i / (taps - 1)) + 0.08 * math.cos(4 * math.pi * i / (taps - 1))
        kernel.append(s * w)
    return [max(-32768, min(32767, int(20000 * sum(kernel[i] * raw[t + i] for i in range(taps)))))
            for t in range(count)]


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def main():
    stereo = pcm(noise(2000))
    w = lambda name, data: write("wav", name, data)
    w("stereo_noise.wav", wav(stereo))
    w("mono_fmt18.wav", wav(pcm(noise(1500, seed=2)), channels=1, fmt_extra=b"\0\0"))
    w("fmt_size_below_16.wav", wav(stereo[:800], fmt_size=12))
    w("odd_chunk_padded.wav", wav(stereo[:1600], before=[chunk(b"LIST", b"INFOx") + b"\0"]))
    w("odd_chunk_unpadded.wav", wav(stereo[:1600], before=[chunk(b"junk", b"abc")]))
    w("trailing_chunks.wav", wav(stereo[:2000], after=[chunk(b"LIST", b"INFOISFT\x04\0\0\0abc\0"),
                                                        chunk(b"id3 ", b"ID3\x04" + b"\0" * 12)]))
    w("data_size_0.wav", wav(stereo, data_size=0, riff_size=0))
    w("data_size_ffffffff.wav", wav(stereo, data_size=0xFFFFFFFF, riff_size=0xFFFFFFFF))
    w("header_only.wav", wav(with_data=False))
    w("cut_in_chunk_header.wav", wav(before=[b"LIST\x10"], with_data=False))
    w("huge_chunk_before_data.wav", wav(stereo[:400], before=[chunk(b"LIST", b"", size=0xFFFFFFF0)]))
    w("eight_channels_96k.wav", wav(pcm(noise(2000, seed=3)), channels=8, rate=96000))
    w("three_channels_48k.wav", wav(pcm(noise(1800, seed=4)), channels=3, rate=48000))
    w("rate_4e9.wav", wav(pcm(noise(1500, seed=5)), channels=1, rate=4000000000))
    w("rate_0.wav", wav(pcm(noise(1500, seed=6)), channels=1, rate=0))
    # Every block of 8192 channels costs 8192 transforms: the header alone.
    w("channels_8192.wav", wav(channels=8192))
    w("channels_8193.wav", wav(pcm(noise(100, seed=7)), channels=8193))
    w("silence_and_clips.wav", wav(pcm([0] * 1000 + [-32767, -32768, 32767] * 300), channels=1))
    w("mono_sine.wav", wav(pcm(sine(2000, 15000.0)), channels=1))
    w("stereo_lowpassed.wav", wav(pcm(lowpassed(2000, 16000.0)), channels=2))

    c = lambda name, args: write("command_line", name, b"\0".join(args))
    c("files_and_flags", [b"-v", b"-d", b"-m0", b"a.wav", b"b.wav"])
    c("stdin", [b"-m40", b"--"])
    c("negative_mode", [b"-m-1", b"x.wav"])
    c("mode_with_text", [b"-m 7x", b"-vd", b"y.wav"])
    c("mode_out_of_range", [b"-m99999999999999999999", b"z.wav"])
    c("empty_and_dash", [b"", b"-", b"--x"])


if __name__ == "__main__":
    main()
