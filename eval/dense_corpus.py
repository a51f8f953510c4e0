#!/usr/bin/python3
"""A harder corpus for the quantisation traces: dense, loud music from Debian's sample packages.

Usage: dense_corpus.py OUT_DIR [--sources N] [--long L] [--jobs J] [--seed S]

Each source is one of four styles, built from the packaged samples and banks
and mastered loud:

    breakbeat    sampled breaks (sonic-pi loops) tiled, a hydrogen kit on the
                 groove, GM bass and chords
    rock         a distortion-guitar part (GM) and sonic-pi guitar samples
                 through sox overdrive, a hydrogen kit, bass
    piano-trio   dense two-handed piano chords, walking bass, brushes/kit
    electronic   sonic-pi kicks, snares, synth basses and glitches sequenced
                 on sixteenths, plus a loop

The mix is pushed 9-16 dB into a look-ahead limiter or a hard clip (seeded),
ending at -0.3..0 dBFS, and dithered to 16 bits. Classes:

    dense-cd          the master as it is (genuine)
    dense-mp3-cbr320  lame -b 320, decoded back with FFmpeg
    dense-mp3-v0      lame -V 0
    dense-aac-256     FFmpeg's aac at 256 kbit/s

The split is by source material: the sample kits and loops are divided by a
fixed rule (the CRC of their names) into a design half and a held-out half,
and every held-out track uses only held-out material and a seed word of its
own. N sources per split are 30-40 s long; L more per split are full-length
tracks of 3-5 minutes (numbered after the short ones). The layout and the
manifest follow corpus.py, so tally.py and assessment_tally.py read it.
"""

import argparse
import json
import random
import sys
import tempfile
import zlib
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import corpus  # noqa: E402
import midi  # noqa: E402

RATE = corpus.RATE
STYLES = ("breakbeat", "rock", "piano-trio", "electronic")
SPLITS = corpus.SPLITS

DENSE_CLASSES = (
    ("dense-cd", "genuine", "dense loud master (genuine)", None, None),
    ("dense-mp3-cbr320", "decoded", "dense, MP3 CBR 320 (lame)", ".mp3",
     ["lame", "--quiet", "-b", "320", "{src}", "{dst}"]),
    ("dense-mp3-v0", "decoded", "dense, MP3 VBR V0 (lame)", ".mp3", ["lame", "--quiet", "-V", "0", "{src}", "{dst}"]),
    ("dense-aac-256", "decoded", "dense, AAC 256 (ffmpeg aac)", ".m4a",
     ["ffmpeg", "-nostdin", "-v", "error", "-i", "{src}", "-c:a", "aac", "-b:a", "256k", "-y", "{dst}"]),
)


def class_table():
    return [{"name": name, "kind": kind, "label": label} for name, kind, label, _, _ in DENSE_CLASSES]


def material_split(path):
    """design or held-out, by a fixed rule on the material's name."""
    return SPLITS[zlib.crc32(path.name.encode()) % 2]


def pool(paths, split):
    chosen = [p for p in paths if material_split(p) == split]
    return chosen or list(paths)


def kits(split):
    return pool(sorted(p for p in corpus.SAMPLE_KITS.iterdir() if (p / "drumkit.xml").is_file()), split)


def samples(prefixes, split):
    found = sorted(p for p in corpus.LOOPS.glob("*.flac") if p.name.startswith(prefixes))
    return pool(found, split)


def normalised(x):
    return x / max(np.max(np.abs(x)), 1e-9)


def kit_groove(rng, piece, frames, split, cache):
    """The piece's drum part triggered from a hydrogen kit of this split's half."""
    kit = rng.choice(kits(split))
    assignment = corpus.assign_kit(rng, corpus.kit_instruments(kit))
    out = np.zeros((frames, 2))
    for seconds, key, velocity in midi.drum_hits(piece):
        path = assignment.get(key, assignment[midi.CLOSED_HAT])
        if path not in cache:
            cache[path] = corpus.read_float(path)
        start = int(round(seconds * RATE))
        if start < frames:
            n = min(len(cache[path]), frames - start)
            out[start:start + n] += cache[path][:n] * (velocity / 127.0) ** 1.5
    return out, kit.name


def sequenced(rng, files, frames, step, density, cache):
    """Samples triggered on a grid of `step` frames, each step with probability `density`."""
    out = np.zeros((frames, 2))
    for start in range(0, frames, step):
        if rng.random() > density:
            continue
        path = rng.choice(files)
        if path not in cache:
            cache[path] = corpus.read_float(path)
        n = min(len(cache[path]), frames - start)
        out[start:start + n] += cache[path][:n] * rng.uniform(0.5, 1.0)
    return out


def overdrive(mix, gain_db):
    raw = ["-t", "raw", "-e", "floating-point", "-b", "32", "-c", "2", "-r", str(RATE)]
    out = corpus.run(["sox", *raw, "-", *raw, "-", "overdrive", str(gain_db), "20"],
                     input=normalised(mix).astype("<f4").tobytes() if len(mix) else b"")
    return corpus.fit(np.frombuffer(out, dtype="<f4").reshape(-1, 2).astype(np.float64), len(mix))


def build_master(rng, style, seconds, split, work):
    frames = int(seconds * RATE)
    piece = midi.compose(rng, seconds)
    cache = {}
    record = {"style": style, "seconds": seconds, "bpm": piece["bpm"]}
    layers = []
    if style == "piano-trio":
        program = rng.choice((0, 1, 2))
        piece["programs"] = {"bass": 32, "chords": program, "lead": program}
    elif style == "rock":
        piece["programs"]["chords"] = rng.choice((29, 30))
        piece["programs"]["bass"] = rng.choice((33, 34, 35))
    elif style == "electronic":
        piece["programs"]["bass"] = rng.choice((38, 39))
        piece["programs"]["chords"] = rng.choice((50, 88, 89, 90, 91))
    band = corpus.render_fluidsynth(corpus.GM_BANK, midi.standard_midi_file(piece, ("bass", "chords", "lead")),
                                    work, "band")
    band = corpus.fit(band, frames)
    if style == "rock":
        band = overdrive(band, rng.uniform(15.0, 30.0))
        guitars = sequenced(rng, samples(("guit_",), split), frames, int(RATE * 60 / piece["bpm"]), 0.6, cache)
        layers.append((overdrive(guitars, rng.uniform(10.0, 25.0)), rng.uniform(-6.0, -1.0)))
        record["overdrive"] = True
    layers.append((band, 0.0))
    groove, record["kit"] = kit_groove(rng, piece, frames, split, cache)
    layers.append((groove, rng.uniform(-3.0, 2.0)))
    if style in ("breakbeat", "electronic"):
        loop = rng.choice(samples(("loop_",), split))
        record["loop"] = loop.name
        layers.append((corpus.tiled(corpus.read_float(loop), frames, int(rng.uniform(0.0, 1.0) * RATE)),
                       rng.uniform(-4.0, 0.0)))
    if style == "electronic":
        sixteenth = int(RATE * 15 / piece["bpm"])
        hits = samples(("bd_", "sn_", "elec_", "glitch_", "bass_", "perc_"), split)
        layers.append((sequenced(rng, hits, frames, sixteenth, 0.7, cache), rng.uniform(-4.0, 0.0)))
    mix = sum(normalised(layer) * corpus.db(gain) for layer, gain in layers)
    mix = normalised(mix)
    push = round(rng.uniform(9.0, 16.0), 2)
    ceiling = corpus.db(round(rng.uniform(-0.3, 0.0), 2))
    record["push_db"] = push
    if rng.random() < 0.5:
        record["loudness"] = "hard clip"
        out = np.clip(mix * corpus.db(push), -ceiling, ceiling)
    else:
        record["loudness"] = "look-ahead limiter"
        out = corpus.look_ahead_limit(mix * corpus.db(push), ceiling)
    fade_in, fade_out = int(0.01 * RATE), int(1.0 * RATE)
    out[:fade_in] *= np.linspace(0.0, 1.0, fade_in)[:, None]
    out[-fade_out:] *= np.linspace(1.0, 0.0, fade_out)[:, None]
    return out, record


def build_source(out, seed, split, index, long_track, recipe):
    name = f"{index:02d}.wav"
    done = out / "sources" / f"{split}-{index:02d}.json"
    paths = [out / split / c["name"] / name for c in class_table()]
    if done.is_file():
        record = json.loads(done.read_text())
        if record.get("recipe") == recipe and all(p.is_file() for p in paths):
            return record
    word = f"tonarium-dense/{seed}/{index}" if split == SPLITS[0] else f"tonarium-dense/{seed}/held-out/{index}"
    rng = random.Random(word)
    style = STYLES[(index - 1) % len(STYLES)]
    seconds = round(rng.uniform(180.0, 300.0) if long_track else rng.uniform(30.0, 40.0), 2)
    with tempfile.TemporaryDirectory(prefix="tonarium-dense-") as tmp:
        work = Path(tmp)
        master, record = build_master(rng, style, seconds, split, work)
        record.update({"source": index, "split": split})
        genuine = out / split / "dense-cd" / name
        corpus.write_wav16(genuine, corpus.to_16_bits(master, [seed, index, zlib.crc32(split.encode())]))
        for cls, _, _, suffix, encoder in DENSE_CLASSES[1:]:
            encoded = work / f"{cls}{suffix}"
            corpus.run([a.format(src=genuine, dst=encoded) for a in encoder])
            corpus.run([a.format(src=encoded, dst=out / split / cls / name) for a in corpus.DECODE])
    record["recipe"] = recipe
    done.write_text(json.dumps(record, sort_keys=True) + "\n")
    return record


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=Path)
    parser.add_argument("--sources", type=int, default=8, help="30-40 s sources per split")
    parser.add_argument("--long", type=int, default=2, help="3-5 minute sources per split")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()
    out = args.out / "corpus"
    (out / "sources").mkdir(parents=True, exist_ok=True)
    for split in SPLITS:
        for c in class_table():
            (out / split / c["name"]).mkdir(parents=True, exist_ok=True)
    digest = zlib.crc32(Path(__file__).read_bytes() + (Path(__file__).parent / "midi.py").read_bytes())
    recipe = f"{digest:08x}-seed{args.seed}"
    total = args.sources + args.long
    order = [(split, i) for i in range(1, total + 1) for split in SPLITS]
    with ProcessPoolExecutor(max_workers=args.jobs) as workers:
        futures = {key: workers.submit(build_source, out, args.seed, *key, key[1] > args.sources, recipe)
                   for key in order}
        records = []
        for key in order:
            records.append(futures[key].result())
            print(f"dense corpus: {key[0]} source {key[1]:02d} ready", file=sys.stderr)
    manifest = {"seed": args.seed, "recipe": recipe, "sources": records, "classes": class_table(),
                "splits": [{"name": s, "sources": list(range(1, total + 1))} for s in SPLITS]}
    (out / "manifest.json").write_text(json.dumps(manifest, indent=1, sort_keys=True) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
