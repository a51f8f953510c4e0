"""The collection the Python tests scan, made once per run from NumPy noise:
WAV files written with the wave module, FLAC and the planted transcodes with
ffmpeg and lame (found on PATH; tests that need them skip without them)."""

import fcntl
import hashlib
import json
import os
import pathlib
import shutil
import struct
import subprocess
import tempfile
import wave

import numpy
import pytest

RATE = 44100


def noise(seconds, channels=2, seed=7, rate=RATE):
    """Noise tilted towards the bass, as music is, full band up to 22 kHz: int16."""
    rng = numpy.random.default_rng(seed)
    white = rng.normal(0.0, 0.15, (int(seconds * rate), channels))
    tilted = numpy.cumsum(white, axis=0) * 0.02 + white * 0.5
    tilted -= tilted.mean(axis=0)
    return (numpy.clip(tilted / numpy.abs(tilted).max() * 0.7, -1, 1) * 32767).round().astype("<i2")


def write_wav(path, samples, rate=RATE):
    """An integer PCM WAV with Python's wave module (int16 or int32 samples)."""
    samples = numpy.asarray(samples)
    if samples.ndim == 1:
        samples = samples.reshape(-1, 1)
    with wave.open(os.fspath(path), "wb") as out:
        out.setnchannels(samples.shape[1])
        out.setsampwidth(samples.dtype.itemsize)
        out.setframerate(rate)
        out.writeframes(samples.astype(samples.dtype.newbyteorder("<")).tobytes())


def write_float_wav(path, samples, rate=RATE):
    """An IEEE float WAV (format tag 3), which the wave module does not write."""
    samples = numpy.ascontiguousarray(samples)
    data = samples.astype(samples.dtype.newbyteorder("<")).tobytes()
    channels, width = samples.shape[1], samples.dtype.itemsize
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 3, channels, rate, rate * channels * width, channels * width, 8 * width)
    with open(path, "wb") as out:
        out.write(header + b"data" + struct.pack("<I", len(data)) + data)


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def need(*programs):
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        pytest.skip("needs " + ", ".join(missing))


def transcode(wav, out, codec):
    """A FLAC of what a lossy encoder made of `wav`: AAC 256 kbit/s or MP3 256 kbit/s."""
    lossy = str(out) + (".m4a" if codec == "aac" else ".mp3")
    if codec == "aac":
        run("ffmpeg", "-v", "error", "-y", "-i", str(wav), "-c:a", "aac", "-b:a", "256k", lossy)
    else:
        run("lame", "--quiet", "-b", "256", str(wav), lossy)
    run("ffmpeg", "-v", "error", "-y", "-i", lossy, "-sample_fmt", "s16", "-c:a", "flac", str(out))
    os.remove(lossy)


def to_flac(wav, out):
    run("ffmpeg", "-v", "error", "-y", "-i", str(wav), "-c:a", "flac", str(out))


@pytest.fixture(scope="session")
def scanner():
    path = os.environ.get("TONARIUM_SCAN")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("TONARIUM_SCAN names no built tonarium-scan")
    return path


def scan_with(scanner, *args):
    """tonarium-scan --format json's records and exit status, from a run
    that finds no results kept by an earlier one (an empty cache folder),
    with the member the package adds beside a path: the file's name, which
    for these plain names is the path itself."""
    with tempfile.TemporaryDirectory() as cache:
        done = subprocess.run([scanner, "--format", "json", "-q", *args], capture_output=True,
                              check=False, env=dict(os.environ, XDG_CACHE_HOME=cache))
    records = [json.loads(line) for line in done.stdout.splitlines()]
    for record in records:
        if "path" in record:
            assert "\\" not in record["path"], "a name the records escape"
            record["file"] = record["path"]
    return records, done.returncode


def typed(value):
    """A record with the type of every value beside it: 1 == 1.0 and True == 1
    in Python, so == alone would take a number or a flag of another kind."""
    if isinstance(value, dict):
        return {key: typed(member) for key, member in value.items()}, list(value)
    if isinstance(value, list):
        return [typed(element) for element in value]
    return type(value).__name__, value


@pytest.fixture(scope="session")
def collection(tmp_path_factory):
    """Three albums of short tracks: genuine WAV and FLAC, planted AAC and
    MP3 transcodes, a lossy file, a file too short to judge, a file that is
    not audio, a 24-bit WAV and a 48 kHz one. Made once per build tree when
    TONARIUM_PYTHON_COLLECTION names where (the ctest runs share it, and
    the first to come makes it while the others wait), else per session."""
    need("ffmpeg", "lame")
    shared = os.environ.get("TONARIUM_PYTHON_COLLECTION")
    if not shared:
        root = tmp_path_factory.mktemp("collection")
        make_collection(root)
        return root
    root = pathlib.Path(shared)
    root.parent.mkdir(parents=True, exist_ok=True)
    # Made again whenever this file changes what it makes.
    with open(__file__, "rb") as source:
        recipe = hashlib.sha256(source.read()).hexdigest()
    with open(str(root) + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        marker = root.parent / (root.name + ".complete")
        if not marker.exists() or marker.read_text() != recipe:
            shutil.rmtree(root, ignore_errors=True)
            root.mkdir()
            make_collection(root)
            marker.write_text(recipe)
    return root


def make_collection(root):
    for album in "ABC":
        (root / album).mkdir()
    write_wav(root / "A" / "01 genuine.wav", noise(3, seed=1))
    write_wav(root / "A" / "02 source.wav", noise(3, seed=2))
    to_flac(root / "A" / "02 source.wav", root / "A" / "03 genuine.flac")
    transcode(root / "A" / "02 source.wav", root / "B" / "01 aac.flac", "aac")
    transcode(root / "A" / "02 source.wav", root / "B" / "02 mp3.flac", "mp3")
    run("lame", "--quiet", "-b", "128", str(root / "A" / "01 genuine.wav"), str(root / "B" / "03 lossy.mp3"))
    write_wav(root / "C" / "01 short.wav", noise(0.1, seed=3))
    (root / "C" / "02 not audio.flac").write_bytes(b"fLaC but nothing after it" * 3)
    write_wav(root / "C" / "03 deep.wav", (noise(2, seed=4).astype("<i4") << 16) + 1234)
    write_wav(root / "C" / "04 48k.wav", noise(2, seed=5, rate=48000), rate=48000)


def tracks_of(root):
    """Every file of the collection, in the scanner's order."""
    return sorted(str(p) for p in root.rglob("*") if p.is_file())
