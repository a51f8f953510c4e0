#!/usr/bin/python3
"""Build the labelled evaluation corpus from material in Debian's packages.

Usage: corpus.py OUT_DIR [--sources N] [--jobs J] [--seed S]

Every source track is a seeded arrangement (see midi.py) rendered through the
packaged synthesisers and banks, with its drums from a General MIDI bank, from
a drum-kit bank, or triggered from a sample kit with the same groove, often
two of these mixed. The float master is cut to 20-40 s, faded, normalised and
dithered to 16 bits once per genuine class:

    cd-full             the master as it is
    cd-lowpass-16k      the master through a steep linear-phase low-pass:
    cd-lowpass-19k      a band-limited master, as tape and old converters leave
    cd-lowpass-20k      it; a wall there is no proof of a lossy encoder
    cd-lowpass-seeded   the same filter at a seeded frequency from 11 to 20 kHz
    cd-resampled-22k    the master down to 22.05 kHz and back up (sox or FFmpeg's
    cd-resampled-32k    resampler, seeded), or through 32 kHz: nothing above
                        11.0 or 16.0 kHz, and no encoder ever saw it
    piano-quiet         a piano part alone (both hands, one GM piano), its peak
                        about -20 dBFS: little up high to judge
    dense-loud          the band with sample loops, a second rendering through
                        the freepats patches, pushed about +12 dB into a hard
                        clip or a look-ahead limiter, as modern masters are

The 16-bit full-band track then goes through each lossy encoder and is
decoded back to 16-bit 44.1 kHz stereo WAV with FFmpeg, as a user's player
or ripper would; the dense-loud track goes through two of them as classes
of their own (kind "decoded-dense").

The sources are split by a fixed rule, decided before any scan: N design
sources, numbered 1..N and drawn from the generators that earlier
evaluations' masters came from, and N held-out sources, also numbered 1..N,
each drawn from a generator seeded with a word of its own ("held-out") so
that no held-out master existed before. Files land in
OUT_DIR/corpus/<split>/<class>/<NN>.wav (split "design" or "held-out"), so
each class of each split is one folder (an album to the scanner);
OUT_DIR/corpus/manifest.json names the splits, the classes, their labels and
what made each track. The two parts are built alternately, so a build cut
short and rerun with a smaller --sources keeps both parts equal.

Every random choice comes from a generator seeded with the seed and the
source number, so the same packages give the same samples. A source whose
files are all present with a matching recipe stamp is not built again.
"""

import argparse
import hashlib
import json
import random
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ElementTree
import zlib
from concurrent.futures import ProcessPoolExecutor
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import midi  # noqa: E402

RATE = 44100
SF2 = Path("/usr/share/sounds/sf2")
GM_BANK = SF2 / "FluidR3_GM.sf2"
DRUM_BANKS = (SF2 / "Black_Pearl_4_LV2.sf2", SF2 / "Red_Zeppelin_4_LV2.sf2")
SAMPLE_KITS = Path("/usr/share/hydrogen/data/drumkits")
LOOPS = Path("/usr/share/sonic-pi/samples")
FREEPATS_CFG = Path("/etc/timidity/freepats.cfg")
SPLITS = ("design", "held-out")

GENUINE_CLASSES = (
    ("cd-full", None),
    ("cd-lowpass-16k", 16000.0),
    ("cd-lowpass-19k", 19000.0),
    ("cd-lowpass-20k", 20000.0),
)
# Genuine material that the model is known to misread, or that gives it little to read.
HARDER_CLASSES = ("cd-lowpass-seeded", "cd-resampled-22k", "cd-resampled-32k", "piano-quiet", "dense-loud")

# Each lossy class: its name, a label for tables, the file suffix, and the
# encoder command with {src} and {dst}. Serial numbers are fixed so that the
# Ogg files, too, come out byte for byte the same.
DECODED_CLASSES = (
    ("mp3-cbr128", "MP3 CBR 128 (lame)", ".mp3", ["lame", "--quiet", "-b", "128", "{src}", "{dst}"]),
    ("mp3-cbr192", "MP3 CBR 192 (lame)", ".mp3", ["lame", "--quiet", "-b", "192", "{src}", "{dst}"]),
    ("mp3-cbr256", "MP3 CBR 256 (lame)", ".mp3", ["lame", "--quiet", "-b", "256", "{src}", "{dst}"]),
    ("mp3-cbr320", "MP3 CBR 320 (lame)", ".mp3", ["lame", "--quiet", "-b", "320", "{src}", "{dst}"]),
    ("mp3-v0", "MP3 VBR V0 (lame)", ".mp3", ["lame", "--quiet", "-V", "0", "{src}", "{dst}"]),
    ("mp3-v2", "MP3 VBR V2 (lame)", ".mp3", ["lame", "--quiet", "-V", "2", "{src}", "{dst}"]),
    ("mp3-v4", "MP3 VBR V4 (lame)", ".mp3", ["lame", "--quiet", "-V", "4", "{src}", "{dst}"]),
    ("mp2-192", "MPEG layer II 192 (twolame)", ".mp2", ["twolame", "--quiet", "-b", "192", "{src}", "{dst}"]),
    ("aac-128", "AAC 128 (ffmpeg aac)", ".m4a",
     ["ffmpeg", "-nostdin", "-v", "error", "-i", "{src}", "-c:a", "aac", "-b:a", "128k", "-y", "{dst}"]),
    ("aac-256", "AAC 256 (ffmpeg aac)", ".m4a",
     ["ffmpeg", "-nostdin", "-v", "error", "-i", "{src}", "-c:a", "aac", "-b:a", "256k", "-y", "{dst}"]),
    ("vorbis-q5", "Vorbis q5 (oggenc)", ".ogg", ["oggenc", "--quiet", "-s", "1", "-q", "5", "-o", "{dst}", "{src}"]),
    ("opus-128", "Opus 128 (opusenc)", ".opus",
     ["opusenc", "--quiet", "--serial", "1", "--bitrate", "128", "{src}", "{dst}"]),
    # Layer II and Vorbis either side of the rates above, for their detectors.
    ("mp2-128", "MPEG layer II 128 (twolame)", ".mp2", ["twolame", "--quiet", "-b", "128", "{src}", "{dst}"]),
    ("mp2-256", "MPEG layer II 256 (twolame)", ".mp2", ["twolame", "--quiet", "-b", "256", "{src}", "{dst}"]),
    ("vorbis-q3", "Vorbis q3 (oggenc)", ".ogg", ["oggenc", "--quiet", "-s", "1", "-q", "3", "-o", "{dst}", "{src}"]),
    ("vorbis-q8", "Vorbis q8 (oggenc)", ".ogg", ["oggenc", "--quiet", "-s", "1", "-q", "8", "-o", "{dst}", "{src}"]),
)

GENUINE_LABELS = {
    "cd-full": "genuine, full band",
    "cd-lowpass-16k": "genuine, low-passed at 16 kHz",
    "cd-lowpass-19k": "genuine, low-passed at 19 kHz",
    "cd-lowpass-20k": "genuine, low-passed at 20 kHz",
    "cd-lowpass-seeded": "genuine, low-passed at 11-20 kHz (seeded)",
    "cd-resampled-22k": "genuine, through 22.05 kHz",
    "cd-resampled-32k": "genuine, through 32 kHz",
    "piano-quiet": "genuine, quiet solo piano",
    "dense-loud": "genuine, dense loud limited/clipped mix",
}

# The dense mix through two encoders, made from the dense-loud track.
DENSE_DECODED_CLASSES = (
    ("dense-mp3-cbr192", "dense mix, MP3 CBR 192 (lame)", ".mp3", ["lame", "--quiet", "-b", "192", "{src}", "{dst}"]),
    ("dense-aac-256", "dense mix, AAC 256 (ffmpeg aac)", ".m4a",
     ["ffmpeg", "-nostdin", "-v", "error", "-i", "{src}", "-c:a", "aac", "-b:a", "256k", "-y", "{dst}"]),
)

DECODE = ["ffmpeg", "-nostdin", "-v", "error", "-i", "{src}", "-map_metadata", "-1", "-fflags", "+bitexact",
          "-flags:a", "+bitexact", "-ar", "44100", "-ac", "2", "-c:a", "pcm_s16le", "-y", "{dst}"]

TOOL_VERSIONS = (
    ("fluidsynth", ["fluidsynth", "--version"]),
    ("timidity", ["timidity", "--version"]),
    ("lame", ["lame", "--version"]),
    ("twolame", ["twolame", "--help"]),
    ("ffmpeg", ["ffmpeg", "-version"]),
    ("oggenc", ["oggenc", "--version"]),
    ("opusenc", ["opusenc", "--version"]),
    ("sox", ["sox", "--version"]),
)


def class_table():
    """The classes in table order: name, kind and label."""
    genuine = [name for name, _ in GENUINE_CLASSES] + list(HARDER_CLASSES)
    rows = [{"name": name, "kind": "genuine", "label": GENUINE_LABELS[name]} for name in genuine]
    rows += [{"name": name, "kind": "decoded", "label": label} for name, label, _, _ in DECODED_CLASSES]
    rows += [{"name": name, "kind": "decoded-dense", "label": label} for name, label, _, _ in DENSE_DECODED_CLASSES]
    return rows


def split_table(per_split):
    return [{"name": name, "sources": list(range(1, per_split + 1))} for name in SPLITS]


def run(command, **kwargs):
    completed = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if completed.returncode != 0:
        raise RuntimeError(f"{' '.join(map(str, command))} failed ({completed.returncode}): "
                           f"{completed.stderr.decode(errors='replace').strip()[-400:]}")
    return completed.stdout


def read_float(path):
    """Any audio file as float32 stereo at 44.1 kHz, shape (frames, 2)."""
    raw = run(["ffmpeg", "-nostdin", "-v", "error", "-i", str(path), "-ac", "2", "-ar", str(RATE),
               "-f", "f32le", "-c:a", "pcm_f32le", "-"])
    return np.frombuffer(raw, dtype="<f4").reshape(-1, 2).astype(np.float64)


def write_wav16(path, samples):
    with wave.open(str(path), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(samples.astype("<i2").tobytes())


def render_fluidsynth(bank, smf, work, name):
    mid = work / f"{name}.mid"
    wav = work / f"{name}.wav"
    mid.write_bytes(smf)
    # Chorus and reverb stay at the synthesiser's defaults, as a user would render.
    run(["fluidsynth", "-q", "-n", "-i", "-r", str(RATE), "-O", "float", "-T", "wav", "-F", str(wav),
         str(bank), str(mid)])
    return read_float(wav)


def render_timidity(smf, work, name, patches=None):
    """Through TiMidity++ with the GM bank, or with the timidity configuration `patches` (freepats)."""
    mid = work / f"{name}.mid"
    wav = work / f"{name}.wav"
    cfg = work / "timidity.cfg"
    mid.write_bytes(smf)
    cfg.write_text(f"source {patches}\n" if patches else f"soundfont {GM_BANK}\n")
    run(["timidity", "-c", str(cfg), "-s", str(RATE), "-Ow", "--output-24bit", "--output-stereo",
         "-o", str(wav), str(mid)])
    return read_float(wav)


ROLE_WORDS = (
    (midi.KICK, ("kick", "bassdrum", "bass drum", "bd")),
    (midi.SNARE, ("snare", "sd", "clap")),
    (midi.OPEN_HAT, ("open hh", "hat open", "hat op", "open", "ohh")),
    (midi.CLOSED_HAT, ("closed hh", "hat closed", "hh", "hat", "hi-hat", "hihat")),
    (midi.CRASH, ("crash", "cymbal")),
    (midi.RIDE, ("ride", "bell")),
    (midi.HIGH_TOM, ("tom hi", "tom 1", "high tom", "tomhi", "tom mid", "tom")),
    (midi.LOW_TOM, ("tom low", "floor", "low tom", "tom")),
    (midi.TAMBOURINE, ("tambourine", "shaker", "maraca", "cowbell")),
)


def kit_instruments(kit_dir):
    """(instrument name, first layer's sample file) for every instrument of a sample kit."""
    root = ElementTree.parse(kit_dir / "drumkit.xml").getroot()
    out = []
    for element in root.iter():
        if element.tag.split("}")[-1] != "instrument":
            continue
        name, sample = "", None
        for child in element.iter():
            tag = child.tag.split("}")[-1]
            if tag == "name" and not name:
                name = (child.text or "").strip()
            elif tag == "filename" and sample is None and child.text:
                candidate = kit_dir / child.text.strip()
                if candidate.is_file():
                    sample = candidate
        if sample is not None:
            out.append((name.lower(), sample))
    return out


def assign_kit(rng, instruments):
    """GM drum key -> sample file: by the instrument's name, else a seeded pick."""
    assignment = {}
    for key, words in ROLE_WORDS:
        matches = [s for name, s in instruments if any(w in name.split() or w in name for w in words)]
        assignment[key] = rng.choice(matches) if matches else rng.choice(instruments)[1]
    return assignment


def sample_pattern(rng, hits, frames, work_cache):
    """The groove played on a seeded sample kit: each hit is its sample scaled by velocity."""
    kits = sorted(p for p in SAMPLE_KITS.iterdir() if (p / "drumkit.xml").is_file())
    kit = rng.choice(kits)
    assignment = assign_kit(rng, kit_instruments(kit))
    out = np.zeros((frames, 2))
    for seconds, key, velocity in hits:
        sample_file = assignment.get(key, assignment[midi.CLOSED_HAT])
        if sample_file not in work_cache:
            work_cache[sample_file] = read_float(sample_file)
        sample = work_cache[sample_file]
        start = int(round(seconds * RATE))
        if start >= frames:
            continue
        n = min(len(sample), frames - start)
        out[start:start + n] += sample[:n] * (velocity / 127.0) ** 1.5
    return out, kit.name


def lowpass_kernel(cutoff_hz):
    """A linear-phase FIR low-pass: -6 dB at cutoff, transition 1 kHz wide, over 100 dB down beyond.

    Kaiser window with beta for 100 dB; length from Kaiser's formula."""
    attenuation = 100.0
    transition = 2.0 * np.pi * 1000.0 / RATE
    taps = int(np.ceil((attenuation - 7.95) / (2.285 * transition))) | 1
    beta = 0.1102 * (attenuation - 8.7)
    n = np.arange(taps) - (taps - 1) / 2.0
    kernel = 2.0 * cutoff_hz / RATE * np.sinc(2.0 * cutoff_hz / RATE * n) * np.kaiser(taps, beta)
    return kernel / kernel.sum()


def lowpass(master, cutoff_hz):
    kernel = lowpass_kernel(cutoff_hz)
    size = len(master) + len(kernel) - 1
    fft_size = 1 << (size - 1).bit_length()
    spectrum = np.fft.rfft(kernel, fft_size)
    delay = (len(kernel) - 1) // 2
    out = np.empty_like(master)
    for c in range(2):
        full = np.fft.irfft(np.fft.rfft(master[:, c], fft_size) * spectrum, fft_size)
        out[:, c] = full[delay:delay + len(master)]
    return out


def to_16_bits(master, seed_words):
    """Quantise to 16 bits with TPDF dither (two uniform variates of one LSB each), seeded."""
    generator = np.random.default_rng(seed_words)
    scaled = master * 32768.0
    dither = generator.uniform(-0.5, 0.5, scaled.shape) + generator.uniform(-0.5, 0.5, scaled.shape)
    return np.clip(np.round(scaled + dither), -32768, 32767)


def db(value):
    return 10.0 ** (value / 20.0)


def fit(signal, frames):
    out = np.zeros((frames, 2))
    n = min(frames, len(signal))
    out[:n] = signal[:n]
    return out


def resample_through(master, rate, resampler):
    """Down to `rate` and back up to 44.1 kHz in float, with sox's or FFmpeg's resampler."""
    if resampler == "sox":
        raw = ["-t", "raw", "-e", "floating-point", "-b", "32", "-c", "2"]
        command = ["sox", *raw, "-r", str(RATE), "-", *raw, "-", "rate", "-v", str(rate), "rate", "-v", str(RATE)]
    else:
        command = ["ffmpeg", "-nostdin", "-v", "error", "-f", "f32le", "-ar", str(RATE), "-ac", "2", "-i", "-",
                   "-af", f"aresample={rate},aresample={RATE}", "-f", "f32le", "-c:a", "pcm_f32le", "-"]
    out = run(command, input=master.astype("<f4").tobytes())
    return fit(np.frombuffer(out, dtype="<f4").reshape(-1, 2).astype(np.float64), len(master))


def fade_and_peak(mix, peak_db):
    """A short fade-in against clicks, a fade-out as a track edit would end, then the peak level."""
    fade_in, fade_out = int(0.01 * RATE), int(1.5 * RATE)
    mix[:fade_in] *= np.linspace(0.0, 1.0, fade_in)[:, None]
    mix[-fade_out:] *= np.linspace(1.0, 0.0, fade_out)[:, None]
    return mix * db(peak_db) / max(np.max(np.abs(mix)), 1e-9)


def build_piano(rng, work):
    """A piano part alone from the GM bank: left hand bass and chords, right hand the line, peak about -20 dBFS."""
    seconds = round(rng.uniform(20.0, 40.0), 2)
    piece = midi.compose(rng, seconds)
    program = rng.choice((0, 1, 2))  # acoustic, bright and electric grand
    piece["programs"] = {"bass": program, "chords": program, "lead": program}
    smf = midi.standard_midi_file(piece, ("bass", "chords", "lead"))
    mix = fit(render_fluidsynth(GM_BANK, smf, work, "piano"), int(seconds * RATE))
    peak_db = round(rng.uniform(-22.0, -18.0), 2)
    record = {"seconds": seconds, "program": program, "bpm": piece["bpm"], "peak_dbfs": peak_db}
    return fade_and_peak(mix, peak_db), record


def tiled(sample, frames, offset):
    """A loop repeated from `offset` frames on to the end."""
    out = np.zeros((frames, 2))
    start = offset
    while start < frames and len(sample):
        n = min(len(sample), frames - start)
        out[start:start + n] += sample[:n]
        start += len(sample)
    return out


def look_ahead_limit(mix, ceiling, release_seconds=0.005):
    """A look-ahead brick-wall limiter: the gain at a frame is the average, over a window, of the smallest gain
    any frame within twice that window needs; every frame averaged is a minimum over a span containing this
    frame, so the gain never exceeds what the frame needs and nothing goes over the ceiling."""
    w = max(1, int(release_seconds * RATE))
    peak = np.max(np.abs(mix), axis=1)
    need = np.minimum(1.0, ceiling / np.maximum(peak, 1e-12))
    padded = np.concatenate([np.ones(w), need, np.ones(w)])
    minimum = np.lib.stride_tricks.sliding_window_view(padded, 2 * w + 1).min(axis=1)
    half = w // 2
    padded = np.concatenate([np.ones(half), minimum, np.ones(w - half)])
    sums = np.concatenate([[0.0], np.cumsum(padded)])
    gain = (sums[w:w + len(mix)] - sums[:len(mix)]) / w
    return np.clip(mix * gain[:, None], -ceiling, ceiling)


def build_dense(rng, master, piece_smf, work):
    """The band made dense and loud: sample loops, the parts again through the freepats patches, then pushed
    into a hard clip or a limiter, ending at a peak of -0.1 to 0 dBFS."""
    frames = len(master)
    mix = master / max(np.max(np.abs(master)), 1e-9)
    record = {}
    loops = sorted(LOOPS.glob("loop_*.flac")) + sorted(LOOPS.glob("loop_*.wav"))
    record["loops"] = []
    for _ in range(rng.choice((1, 2))):
        loop_file = rng.choice(loops)
        loop = read_float(loop_file)
        offset = int(rng.uniform(0.0, 2.0) * RATE)
        layer = tiled(loop, frames, offset)
        mix += layer * db(rng.uniform(-10.0, -4.0)) / max(np.max(np.abs(layer)), 1e-9)
        record["loops"].append(loop_file.name)
    if FREEPATS_CFG.is_file():
        doubled = fit(render_timidity(piece_smf, work, "freepats", patches=FREEPATS_CFG), frames)
        mix += doubled * db(rng.uniform(-9.0, -3.0)) / max(np.max(np.abs(doubled)), 1e-9)
        record["freepats"] = True
    mix /= max(np.max(np.abs(mix)), 1e-9)
    push_db = round(rng.uniform(9.0, 15.0), 2)
    ceiling = db(round(rng.uniform(-0.1, 0.0), 2))
    loud = mix * db(push_db)
    record["push_db"] = push_db
    if rng.random() < 0.5:
        record["loudness"] = "hard clip"
        out = np.clip(loud, -ceiling, ceiling)
    else:
        record["loudness"] = "look-ahead limiter"
        out = look_ahead_limit(loud, ceiling)
    fade_in, fade_out = int(0.01 * RATE), int(1.5 * RATE)
    out[:fade_in] *= np.linspace(0.0, 1.0, fade_in)[:, None]
    out[-fade_out:] *= np.linspace(1.0, 0.0, fade_out)[:, None]
    return out, record


def source_rng(seed, index, split, part=""):
    """The generator of one source; a held-out source's seed word is its own, unlike any earlier corpus's."""
    word = f"tonarium-eval/{seed}/{index}" if split == SPLITS[0] else f"tonarium-eval/{seed}/held-out/{index}"
    return random.Random(word + part)


def build_master(seed, index, split, work):
    """The float master of source `index`, its band's MIDI file, and a record of what made it."""
    rng = source_rng(seed, index, split)
    seconds = round(rng.uniform(20.0, 40.0), 2)
    frames = int(seconds * RATE)
    piece = midi.compose(rng, seconds)
    melodic = ("bass", "chords", "lead")
    synth = rng.choice(("fluidsynth", "timidity"))
    drums = rng.choice(("gm bank", "drum-kit bank", "sample kit", "gm bank + sample kit",
                        "drum-kit bank + sample kit"))
    record = {"source": index, "seconds": seconds, "synth": synth, "drums": drums,
              "piece": {k: v for k, v in piece.items() if k != "parts"}}

    parts = melodic + (("drums",) if drums.startswith("gm bank") else ())
    smf = midi.standard_midi_file(piece, parts)
    if synth == "fluidsynth":
        band = render_fluidsynth(GM_BANK, smf, work, "band")
    else:
        band = render_timidity(smf, work, "band")
    mix = fit(band, frames)
    if "drum-kit bank" in drums:
        bank = rng.choice(DRUM_BANKS)
        record["drum_bank"] = bank.name
        kit = render_fluidsynth(bank, midi.standard_midi_file(piece, ("drums",), drum_channel=0), work, "kit")
        mix += fit(kit, frames) * db(rng.uniform(-2.0, 4.0)) * np.max(np.abs(band)) / max(np.max(np.abs(kit)), 1e-9)
    if "sample kit" in drums:
        pattern, kit_name = sample_pattern(rng, midi.drum_hits(piece), frames, {})
        record["sample_kit"] = kit_name
        mix += pattern * db(rng.uniform(-8.0, -2.0)) * np.max(np.abs(band)) / max(np.max(np.abs(pattern)), 1e-9)

    peak_db = round(rng.uniform(-3.0, -0.3), 2)
    record["peak_dbfs"] = peak_db
    return fade_and_peak(mix, peak_db), smf, record


def stamp():
    """Changes whenever the recipe's code changes, so a stale cache is rebuilt."""
    digest = hashlib.sha256()
    for name in ("corpus.py", "midi.py"):
        digest.update((Path(__file__).resolve().parent / name).read_bytes())
    return digest.hexdigest()[:16]


def source_paths(out, split, index):
    name = f"{index:02d}.wav"
    return [out / split / c["name"] / name for c in class_table()]


def build_source(out, seed, split, index, recipe):
    done = out / "sources" / f"{split}-{index:02d}.json"
    if done.is_file():
        record = json.loads(done.read_text())
        if record.get("recipe") == recipe and all(p.is_file() for p in source_paths(out, split, index)):
            return record
    name = f"{index:02d}.wav"
    folder = out / split

    def dithered(cls, signal):
        word = zlib.crc32(f"{split}/{cls}".encode())
        write_wav16(folder / cls / name, to_16_bits(signal, [seed, index, word]))

    with tempfile.TemporaryDirectory(prefix="tonarium-eval-") as tmp:
        work = Path(tmp)
        master, smf, record = build_master(seed, index, split, work)
        record["split"] = split
        for cls, cutoff in GENUINE_CLASSES:
            dithered(cls, master if cutoff is None else lowpass(master, cutoff))

        rng = source_rng(seed, index, split, "/harder")
        cutoff = round(rng.uniform(11000.0, 20000.0), 1)
        record["lowpass_seeded_hz"] = cutoff
        dithered("cd-lowpass-seeded", lowpass(master, cutoff))
        resampler = rng.choice(("sox", "ffmpeg"))
        record["resampler"] = resampler
        dithered("cd-resampled-22k", resample_through(master, 22050, resampler))
        dithered("cd-resampled-32k", resample_through(master, 32000, resampler))
        piano, record["piano"] = build_piano(source_rng(seed, index, split, "/piano"), work)
        dithered("piano-quiet", piano)
        dense, record["dense"] = build_dense(source_rng(seed, index, split, "/dense"), master, smf, work)
        dithered("dense-loud", dense)

        for source_class, classes in (("cd-full", DECODED_CLASSES), ("dense-loud", DENSE_DECODED_CLASSES)):
            for cls, _, suffix, encoder in classes:
                encoded = work / f"{cls}{suffix}"
                run([a.format(src=folder / source_class / name, dst=encoded) for a in encoder])
                run([a.format(src=encoded, dst=folder / cls / name) for a in DECODE])
    record["recipe"] = recipe
    done.write_text(json.dumps(record, sort_keys=True) + "\n")
    return record


def tool_versions():
    versions = {}
    for name, command in TOOL_VERSIONS:
        try:
            text = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()
        except OSError:
            text = "missing"
        versions[name] = next((line.strip() for line in text.splitlines() if line.strip()), "")
    return versions


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", type=Path)
    parser.add_argument("--sources", type=int, default=12, help="sources per split")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--seed", type=int, default=2026)
    args = parser.parse_args()

    out = args.out / "corpus"
    (out / "sources").mkdir(parents=True, exist_ok=True)
    for split in SPLITS:
        for cls in class_table():
            (out / split / cls["name"]).mkdir(parents=True, exist_ok=True)
    recipe = f"{stamp()}-seed{args.seed}"
    # A smaller corpus than the cached one must not leave its extra tracks behind.
    for split in SPLITS:
        for cls in class_table():
            for stale in (out / split / cls["name"]).glob("*.wav"):
                if not stale.stem.isdigit() or not 1 <= int(stale.stem) <= args.sources:
                    stale.unlink()
    order = [(split, i) for i in range(1, args.sources + 1) for split in SPLITS]
    with ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futures = {key: pool.submit(build_source, out, args.seed, *key, recipe) for key in order}
        for key in order:
            record = futures[key].result()
            print(f"corpus: {record['split']} source {record['source']:02d} ready", file=sys.stderr)
    records = [futures[key].result() for key in order]
    manifest = {"seed": args.seed, "recipe": recipe, "sources": records, "classes": class_table(),
                "splits": split_table(args.sources), "tools": tool_versions()}
    (out / "manifest.json").write_text(json.dumps(manifest, indent=1, sort_keys=True) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
