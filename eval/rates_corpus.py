#!/usr/bin/python3
"""The evaluation's second corpus: other sample rates, other codecs, fake bit rates.

Usage: rates_corpus.py OUT_DIR [--sources N] [--jobs J] [--seed S]

Each source is a seeded master synthesised here (this corpus needs no
synthesiser package): chords of plucked harmonic notes whose partials reach
the top of the band, a bass line, and noise hats, snares and kicks, at a
seeded tempo, 12-20 s, dithered to 16-bit 44.1 kHz once; a quiet take (a
plucked line alone, peak about -20 dBFS) and a dull take (the master through
a 2nd-order low-pass at 6 kHz) go with it. A 48 kHz master is synthesised at
48 kHz from the same seed, so its band reaches 24 kHz. From these:

  genuine
    g48-from-cd       the CD track resampled to 48 kHz (sox or FFmpeg, seeded)
    g96-from-cd       the CD track resampled to 96 kHz, 24-bit
    g48-native        the float master at 48 kHz with a preamp's hiss to 24 kHz
    gentle-rolloff    the master through a 1st- or 2nd-order low-pass at a
                      seeded 12-16 kHz, as an old transfer
  decoded to WAV (the file's verdict comes from its samples)
    mp3-128-to-48k    lame 128, decoded and resampled to 48 kHz by FFmpeg
    aac-128-to-48k    FFmpeg's AAC at 128, decoded to 48 kHz
    mp3-48k-to-44k    lame 192 of the 48 kHz master, decoded to 44.1 kHz
    opus-96/128/160   opusenc, decoded at 48 kHz
    opus-128-to-44k   opusenc 128, decoded to 44.1 kHz
    ac3-192, eac3-192 FFmpeg's encoders on the 48 kHz master, decoded at 48 kHz
    dts-768           FFmpeg's (experimental) DTS encoder, likewise
    wma-192           FFmpeg's wmav2, 44.1 kHz
    vorbis-q9         oggenc -q 9
  kept lossy (the file is an MP3: its declared rate against its content)
    fake320-from-128-{full,quiet,dull}, fake320-from-192-{...}: an MP3
                      decoded and encoded again at 320
    straight320-{full,quiet,dull}: the track encoded once at 320

sox runs with -R (its dither seeded), so the same packages give the same
files. The split rule is corpus.py's: N design sources and N held-out sources, the
latter from generators seeded with a word of their own. Files land in
OUT_DIR/rates/<split>/<class>/<NN>.<ext>; OUT_DIR/rates/manifest.json names
the classes and their labels.
"""

import argparse
import json
import sys
import tempfile
import wave
import zlib
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import corpus  # noqa: E402

SPLITS = corpus.SPLITS
F = ["ffmpeg", "-nostdin", "-v", "error", "-y"]

# name, label, kind ("genuine", "decoded" or "lossy"), suffix
CLASSES = (
    ("g48-from-cd", "genuine, CD resampled to 48 kHz", "genuine", ".wav"),
    ("g96-from-cd", "genuine, CD resampled to 96 kHz (24-bit)", "genuine", ".flac"),
    ("g48-native", "genuine, natively 48 kHz", "genuine", ".wav"),
    ("gentle-rolloff", "genuine, 1st/2nd-order low-pass at 12-16 kHz", "genuine", ".wav"),
    ("mp3-128-to-48k", "MP3 128, resampled to 48 kHz", "decoded", ".wav"),
    ("aac-128-to-48k", "AAC 128, resampled to 48 kHz", "decoded", ".wav"),
    ("mp3-48k-to-44k", "MP3 192 at 48 kHz, resampled to 44.1 kHz", "decoded", ".wav"),
    ("opus-96", "Opus 96 at 48 kHz", "decoded", ".wav"),
    ("opus-128", "Opus 128 at 48 kHz", "decoded", ".wav"),
    ("opus-160", "Opus 160 at 48 kHz", "decoded", ".wav"),
    ("opus-128-to-44k", "Opus 128, resampled to 44.1 kHz", "decoded", ".wav"),
    ("ac3-192", "AC3 192 (ffmpeg) at 48 kHz", "decoded", ".wav"),
    ("eac3-192", "E-AC3 192 (ffmpeg) at 48 kHz", "decoded", ".wav"),
    ("dts-768", "DTS 768 (ffmpeg, experimental) at 48 kHz", "decoded", ".wav"),
    ("wma-192", "WMA 192 (ffmpeg wmav2)", "decoded", ".wav"),
    ("vorbis-q9", "Vorbis q9 (oggenc)", "decoded", ".wav"),
) + tuple(
    (f"{kind}-{take}", f"{label}, {words}", "lossy" if kind.startswith("fake") else "lossy-genuine", ".mp3")
    for kind, label in (("fake320-from-128", "MP3 320 from MP3 128"), ("fake320-from-192", "MP3 320 from MP3 192"),
                        ("straight320", "MP3 320 straight"))
    for take, words in (("full", "full band"), ("quiet", "quiet piano"), ("dull", "dull take"))
)


def run(command, **kwargs):
    return corpus.run([str(a) for a in command], **kwargs)


def write_wav16(path, samples, rate):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(samples.astype("<i2").tobytes())


def float_to(master, rate, work, name):
    """The float master at `rate`, by FFmpeg's resampler, as float again."""
    raw = run(F + ["-f", "f32le", "-ar", corpus.RATE, "-ac", 2, "-i", "-", "-af", f"aresample={rate}",
                   "-f", "f32le", "-c:a", "pcm_f32le", "-"], input=master.astype("<f4").tobytes())
    return np.frombuffer(raw, dtype="<f4").reshape(-1, 2).astype(np.float64)


def pluck(rng, freq, seconds, rate, brightness):
    """A plucked harmonic note: partials up to the top of the band, the higher ones dying sooner."""
    t = np.arange(int(seconds * rate)) / rate
    note = np.zeros_like(t)
    k = 1
    while k * freq < rate / 2 - 200:
        decay = 1.5 + k * freq / 2000.0 * brightness
        note += np.sin(2 * np.pi * k * freq * t + rng.uniform(0, 6.3)) * np.exp(-decay * t) / k
        k += 1
    return note


def synthesise(rng, rate, quiet=False):
    """A seeded, full-band stereo master in float at `rate`, peak -1 dBFS (quiet: -20)."""
    seconds = rng.uniform(12.0, 20.0)
    frames = int(seconds * rate)
    mix = np.zeros((frames, 2))
    noise = np.random.default_rng(rng.getrandbits(32))
    beat = 60.0 / rng.uniform(80.0, 150.0)
    root = rng.choice((110.0, 123.5, 130.8, 146.8, 164.8))
    degrees = (0, 2, 4, 5, 7, 9, 11)
    step = 0.0
    while step < seconds - 1.0:
        chord = [root * 2 ** (rng.choice(degrees) / 12 + rng.choice((0, 1))) for _ in range(2 if quiet else 3)]
        for f in chord:
            start = int(step * rate)
            note = pluck(rng, f, min(beat * 2, seconds - step), rate, rng.uniform(0.5, 2.0))
            pan = rng.uniform(0.2, 0.8)
            mix[start:start + len(note), 0] += note * pan
            mix[start:start + len(note), 1] += note * (1 - pan)
        if not quiet:
            for hit in range(4):
                start = int((step + hit * beat / 2) * rate)
                n = min(int(0.08 * rate), frames - start)
                if n <= 0:
                    continue
                env = np.exp(-np.arange(n) / (0.015 * rate))
                hat = np.diff(noise.normal(0, 1, (n + 1, 2)), axis=0) * env[:, None] * 0.25
                mix[start:start + n] += hat
                if hit % 2 == 0:
                    t = np.arange(n) / rate
                    mix[start:start + n] += (np.sin(2 * np.pi * (50 + 80 * np.exp(-t * 30)) * t) * env * 2)[:, None]
        step += beat * 2
    fade = int(0.5 * rate)
    mix[-fade:] *= np.linspace(1, 0, fade)[:, None]
    mix[:64] *= np.linspace(0, 1, 64)[:, None]
    return mix * corpus.db(-20.0 if quiet else -1.0) / max(np.max(np.abs(mix)), 1e-9)


def decode(src, dst, rate):
    run(F + ["-i", src, "-map_metadata", "-1", "-ar", rate, "-ac", 2, "-c:a", "pcm_s16le", dst])


def build_source(out, seed, split, index):
    rng = corpus.source_rng(seed, index, split, "/rates")
    folder = out / split
    name = f"{index:02d}"
    record = {"source": index, "split": split}
    with tempfile.TemporaryDirectory(prefix="tonarium-rates-") as tmp:
        work = Path(tmp)
        master = synthesise(corpus.source_rng(seed, index, split, "/rates-master"), corpus.RATE)

        def words(cls):
            return [seed, index, zlib.crc32(f"{split}/{cls}".encode())]

        cd = work / "cd.wav"
        write_wav16(cd, corpus.to_16_bits(master, words("cd")), corpus.RATE)
        piano = synthesise(corpus.source_rng(seed, index, split, "/rates-quiet"), corpus.RATE, quiet=True)
        quiet = work / "quiet.wav"
        write_wav16(quiet, corpus.to_16_bits(piano, words("quiet")), corpus.RATE)
        dull = work / "dull.wav"
        run(["sox", "-R", "-D", cd, dull, "lowpass", "6000", "gain", "-n", "-1"])

        resampler = rng.choice(("sox", "ffmpeg"))
        record["resampler"] = resampler
        for cls, rate, bits in (("g48-from-cd", 48000, 16), ("g96-from-cd", 96000, 24)):
            dst = folder / cls / (name + (".wav" if bits == 16 else ".flac"))
            if resampler == "sox":
                run(["sox", "-R", cd, "-b", bits, dst, "rate", "-v", rate])
            else:
                run(F + ["-i", cd, "-ar", rate, "-c:a", "pcm_s16le" if bits == 16 else "flac",
                         *([] if bits == 16 else ["-sample_fmt", "s32"]), dst])
        m48 = synthesise(corpus.source_rng(seed, index, split, "/rates-master"), 48000)
        hiss = np.random.default_rng(words("hiss")).normal(0.0, 10 ** (-72 / 20), m48.shape)
        native = work / "m48.wav"
        write_wav16(native, corpus.to_16_bits(m48 + hiss, words("native")), 48000)
        write_wav16(folder / "g48-native" / f"{name}.wav", corpus.to_16_bits(m48 + hiss, words("native")), 48000)
        order = rng.choice((1, 2))
        cutoff = round(rng.uniform(12000.0, 16000.0))
        record["rolloff"] = {"order": order, "hz": cutoff}
        run(["sox", "-R", "-D", cd, folder / "gentle-rolloff" / f"{name}.wav", "lowpass", f"-{order}", cutoff,
             "gain", "-n", "-1"])

        def coded(cls, encoded, encode, rate):
            run(encode)
            decode(encoded, folder / cls / f"{name}.wav", rate)

        coded("mp3-128-to-48k", work / "a.mp3", ["lame", "--quiet", "-b", 128, cd, work / "a.mp3"], 48000)
        coded("aac-128-to-48k", work / "a.m4a", F + ["-i", cd, "-c:a", "aac", "-b:a", "128k", work / "a.m4a"], 48000)
        coded("mp3-48k-to-44k", work / "b.mp3", ["lame", "--quiet", "-b", 192, native, work / "b.mp3"], 44100)
        for kbps in (96, 128, 160):
            opus = work / f"{kbps}.opus"
            coded(f"opus-{kbps}", opus, ["opusenc", "--quiet", "--serial", 1, "--bitrate", kbps, native, opus], 48000)
        decode(work / "128.opus", folder / "opus-128-to-44k" / f"{name}.wav", 44100)
        coded("ac3-192", work / "a.ac3", F + ["-i", native, "-c:a", "ac3", "-b:a", "192k", work / "a.ac3"], 48000)
        coded("eac3-192", work / "a.eac3", F + ["-i", native, "-c:a", "eac3", "-b:a", "192k", work / "a.eac3"], 48000)
        coded("dts-768", work / "a.dts",
              F + ["-i", native, "-strict", "-2", "-c:a", "dca", "-b:a", "768k", work / "a.dts"], 48000)
        coded("wma-192", work / "a.wma", F + ["-i", cd, "-c:a", "wmav2", "-b:a", "192k", work / "a.wma"], 44100)
        coded("vorbis-q9", work / "a.ogg", ["oggenc", "--quiet", "-s", 1, "-q", 9, "-o", work / "a.ogg", cd], 44100)

        for take, src in (("full", cd), ("quiet", quiet), ("dull", dull)):
            for kbps in (128, 192):
                first, wav = work / f"{take}{kbps}.mp3", work / f"{take}{kbps}.wav"
                run(["lame", "--quiet", "-b", kbps, src, first])
                decode(first, wav, 44100)
                run(["lame", "--quiet", "-b", 320, wav, folder / f"fake320-from-{kbps}-{take}" / f"{name}.mp3"])
            run(["lame", "--quiet", "-b", 320, src, folder / f"straight320-{take}" / f"{name}.mp3"])
    return record


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=Path)
    parser.add_argument("--sources", type=int, default=8, help="sources per split")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()
    out = args.out / "rates"
    for split in SPLITS:
        for cls in CLASSES:
            (out / split / cls[0]).mkdir(parents=True, exist_ok=True)
    order = [(split, i) for i in range(1, args.sources + 1) for split in SPLITS]
    with ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(build_source, out, args.seed, split, i) for split, i in order]
        records = []
        for future in futures:
            records.append(future.result())
            print(f"rates: {records[-1]['split']} source {records[-1]['source']:02d} ready", file=sys.stderr)
    classes = [{"name": n, "label": label, "kind": kind} for n, label, kind, _ in CLASSES]
    splits = [{"name": s, "sources": args.sources} for s in SPLITS]
    manifest = {"seed": args.seed, "sources": records, "classes": classes, "splits": splits,
                "tools": corpus.tool_versions()}
    (out / "manifest.json").write_text(json.dumps(manifest, indent=1, sort_keys=True) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
