#!/usr/bin/env python3
"""A mutation campaign over a whole collection, scanned in one process.

    tools/mutation_campaign.py SCANNER [--mutants N] [--seed S] [--work DIR] [--pictures]

Makes short good files of every container the scanner reads (ffmpeg encodes
them from generated tracks; one Matroska file holds two audio streams of
different lengths), mutates copies of them (bytes flipped, the file cut
short, a size field inflated, chunks or boxes swapped, a stretch zeroed,
duplicated or filled with garbage, a long run of zero bytes after the frames
or between them, written sparse, a tag block of thousands of comments, the
file replaced by a playlist), adds named pipes to the list, and scans the
good files and the mutants together in ONE run of SCANNER (build it with
-DTONARIUM_SANITIZE=ON):

    SCANNER -m 0 -j 2 --format json -o RECORDS --files-from LIST

then checks that
  - every file has exactly one track record, in list order;
  - standard error carries no sanitizer report (AddressSanitizer,
    LeakSanitizer, UBSan's "runtime error");
  - the status is below 128 (no signal) and is the one the records call for
    (bit 1 a transcode, bit 2 a file not read in full, bit 4 a suspect);
  - the records of the good files equal those of a scan of the good files
    alone.

Then, unless --cues 0, the cue sheets: album images of six short tracks,
each in a folder of its own with a mutated cue sheet beside it (times,
lines, encodings, a flood of tracks, bytes), or with the FLAC CUESHEET block
inside it mutated, scanned in one run; each image must give either one
record (checked whole) or its own record and the tracks it counts, laid end
to end over the whole image.

Prints the figures (files, time, records, statuses, verdicts) and, on a
failure, the first file without its record and the report. The mutants are
reproducible from --seed. The status is 0 when every check held, 1 otherwise.
Run it under nice -n 19 on a shared machine.
"""

import argparse
import collections
import json
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

# name, channels, rate, ffmpeg options: every container a collection holds,
# lossless, plus one lossy file (recorded as lossy, never analysed).
CONTAINERS = [
    ("flac", 2, 44100, ["-c:a", "flac"]),
    ("flac", 1, 96000, ["-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"]),
    ("wv", 2, 44100, ["-c:a", "wavpack"]),
    ("wv", 6, 48000, ["-c:a", "wavpack"]),
    ("m4a", 2, 44100, ["-c:a", "alac"]),
    ("caf", 2, 44100, ["-c:a", "alac"]),
    ("aiff", 2, 44100, ["-c:a", "pcm_s16be"]),
    ("aiff", 2, 44100, ["-c:a", "pcm_s24be"]),
    ("ogg", 2, 44100, ["-c:a", "flac"]),
    ("oga", 2, 44100, ["-c:a", "libvorbis", "-q:a", "2"]),
    ("mka", 2, 44100, ["-c:a", "flac"]),
    ("tta", 2, 44100, ["-c:a", "tta"]),
    ("w64", 2, 44100, ["-c:a", "pcm_s16le"]),
    ("wav", 2, 44100, ["-c:a", "pcm_s16le"]),
    ("wav", 2, 44100, ["-c:a", "pcm_s24le"]),
    ("wav", 2, 44100, ["-c:a", "pcm_s32le"]),
    ("wav", 2, 44100, ["-c:a", "pcm_f32le"]),
    ("wav", 1, 22050, ["-c:a", "pcm_u8"]),
    ("wav", 8, 44100, ["-c:a", "pcm_s16le"]),
]

TRACK_SECONDS = 0.25  # per good file: a few blocks, one short trace excerpt

SANITIZER_REPORT = re.compile(r"ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|"
                              r"SUMMARY: (Address|Undefined|Leak)")

# Chunk and box names next to a 32-bit size, and the byte order of that size.
SIZE_FIELDS = [
    (b"RIFF", "<"), (b"data", "<"), (b"fmt ", "<"), (b"LIST", "<"),
    (b"FORM", ">"), (b"COMM", ">"), (b"SSND", ">"),
    (b"mdat", ">"), (b"moov", ">"), (b"trak", ">"), (b"stsz", ">"), (b"stco", ">"), (b"alac", ">"),
    (b"desc", ">"), (b"kuki", ">"),
]


def track(frames, channels, rate, rng):
    """Tones and noise: the analysis, the trace detector and the codecs all get work."""
    freqs = [rng.uniform(100, 3000) for _ in range(3)]
    out = []
    for t in range(frames):
        for c in range(channels):
            v = sum(5000 * math.sin(2 * math.pi * f * (c + 1) * t / rate) for f in freqs)
            out.append(max(-32768, min(32767, int(v + rng.uniform(-300, 300)))))
    return out


def wav16(samples, channels, rate):
    data = struct.pack("<%dh" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * channels * 2, channels * 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", 16) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def make_two_stream_file(folder, sources):
    """Matroska with two audio streams, the first shorter than the second."""
    first, second = list(sources.values())[:2]
    target = os.path.join(folder, "good-two-streams.mka")
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-t", "0.1",
                    "-i", first, "-i", second, "-map", "0:a", "-map", "1:a", "-ac", "2", "-ar", "44100",
                    "-c:a", "flac", target], check=True)
    return target


def make_good_files(folder, count, rng):
    sources = {}
    files = []
    for i in range(count):
        ext, channels, rate, options = CONTAINERS[i % len(CONTAINERS)]
        key = (channels, rate, i // len(CONTAINERS) % 2)
        if key not in sources:
            path = os.path.join(folder, "source-%d-%d-%d.wav" % key)
            with open(path, "wb") as f:
                f.write(wav16(track(int(rate * TRACK_SECONDS), channels, rate, rng), channels, rate))
            sources[key] = path
        target = os.path.join(folder, "good-%03d.%s" % (i, ext))
        subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i",
                        sources[key]] + options + [target], check=True)
        files.append(target)
    files.append(make_two_stream_file(folder, sources))
    return files


def flip_bytes(data, rng):
    data = bytearray(data)
    for _ in range(rng.choice([1, 2, 4, 16, 64])):
        data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
    return bytes(data)


def set_bytes(data, rng):
    data = bytearray(data)
    for _ in range(rng.choice([1, 3, 8])):
        data[rng.randrange(len(data))] = rng.choice([0, 0xFF, 0x7F, 0x80, rng.randrange(256)])
    return bytes(data)


def truncate(data, rng):
    cut = rng.choice([rng.randrange(len(data)), len(data) - rng.randrange(1, 64), rng.randrange(64)])
    return data[:max(0, cut)]


def inflate_size(data, rng):
    """A size field next to a chunk or box name, made larger than the file or absurd."""
    found = [(m.start(), order) for name, order in SIZE_FIELDS for m in re.finditer(re.escape(name), data)]
    if not found:
        return flip_bytes(data, rng)
    at, order = rng.choice(found)
    # RIFF and AIFF put the size after the name, MP4 and CAF before it.
    field = at + 4 if order == "<" or data[at:at + 4] in (b"FORM", b"COMM", b"SSND") else at - 4
    if field < 0 or field + 4 > len(data):
        return flip_bytes(data, rng)
    old = struct.unpack(order + "I", data[field:field + 4])[0]
    new = rng.choice([0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, old * 2 + 1, old + rng.randrange(1, 4096),
                      max(0, old - rng.randrange(1, 64)), 0, 1, len(data) * 4])
    return data[:field] + struct.pack(order + "I", new & 0xFFFFFFFF) + data[field + 4:]


def riff_chunks(data, start, order, header):
    """Offsets of the chunks from `start` on: (offset, length with header)."""
    chunks = []
    at = start
    while at + 8 <= len(data):
        size = struct.unpack(order + "I", data[at + 4:at + 8])[0]
        length = 8 + size + (size & 1 if header != b"mp4" else 0)
        if header == b"mp4":
            size = struct.unpack(">I", data[at:at + 4])[0]
            length = size
        if length < 8 or at + length > len(data):
            break
        chunks.append((at, length))
        at += length
    return chunks


def swap_chunks(data, rng):
    """Two chunks (RIFF, AIFF) or top-level boxes (MP4) trade places; for other containers two
    equal stretches do."""
    if data[:4] == b"RIFF":
        chunks = riff_chunks(data, 12, "<", b"RIFF")
        head = 12
    elif data[:4] == b"FORM":
        chunks = riff_chunks(data, 12, ">", b"FORM")
        head = 12
    elif data[4:8] == b"ftyp":
        chunks = riff_chunks(data, 0, ">", b"mp4")
        head = 0
    else:
        chunks = []
    if len(chunks) >= 2:
        i, j = sorted(rng.sample(range(len(chunks)), 2))
        pieces = [data[a:a + n] for a, n in chunks]
        pieces[i], pieces[j] = pieces[j], pieces[i]
        end = chunks[-1][0] + chunks[-1][1]
        return data[:head] + b"".join(pieces) + data[end:]
    length = rng.randrange(1, max(2, len(data) // 8))
    a = rng.randrange(0, max(1, len(data) - 2 * length))
    b = rng.randrange(a + length, max(a + length + 1, len(data) - length + 1))
    return data[:a] + data[b:b + length] + data[a + length:b] + data[a:a + length] + data[b + length:]


def rewrite_stretch(data, rng):
    a = rng.randrange(len(data))
    length = rng.randrange(1, 2048)
    kind = rng.randrange(3)
    if kind == 0:
        return data[:a] + bytes(length) + data[a + length:]
    if kind == 1:
        return data[:a] + data[a:a + length] * rng.randrange(2, 5) + data[a + length:]
    return data[:a] + bytes(rng.randrange(256) for _ in range(length)) + data[a:]


class Sparse:
    """A file of `head`, then `zeros` zero bytes left as a hole, then `tail`."""

    def __init__(self, head, zeros, tail=b""):
        self.head, self.zeros, self.tail = head, zeros, tail

    def write(self, f):
        f.write(self.head)
        f.seek(self.zeros, os.SEEK_CUR)
        f.write(self.tail)
        f.truncate(len(self.head) + self.zeros + len(self.tail))


MIB = 1 << 20


def zero_tail(data, rng):
    """A preallocated download that stopped: zero bytes after the frames."""
    return Sparse(data, rng.choice([1, 17, 100, 600]) * MIB)


def zero_hole(data, rng):
    """The same with the rest of the file arrived: zero bytes between the frames."""
    at = rng.randrange(len(data))
    return Sparse(data[:at], rng.choice([1, 17, 700]) * MIB, data[at:])


def comment_block(count):
    body = struct.pack("<I", 1) + b"x" + struct.pack("<I", count)
    return body + b"".join(struct.pack("<I", len(c)) + c for c in (b"C%d=v" % i for i in range(count)))


def huge_tags(data, rng):
    """A FLAC comment block, or an ID3v2 tag before anything else, of thousands of entries."""
    count = rng.choice([5000, 50000, 200000])
    if data[:5] in (b"fLaC\0", b"fLaC\x80"):
        # After STREAMINFO (34 bytes), which must come first, and last when it was.
        block = comment_block(count)
        last = data[4] & 0x80
        return (data[:4] + b"\0" + data[5:42] + bytes([last | 4]) + len(block).to_bytes(3, "big") +
                block + data[42:])
    frames = b"".join(b"TXXX" + struct.pack(">I", len(v)) + b"\0\0" + v
                      for v in (b"\0k%d\0v" % i for i in range(count)))
    size = len(frames)
    syncsafe = bytes([(size >> 21) & 0x7F, (size >> 14) & 0x7F, (size >> 7) & 0x7F, size & 0x7F])
    return b"ID3\3\0\0" + syncsafe + frames + data


def playlist(data, rng):
    """A playlist or concatenation script under an audio file's name."""
    return rng.choice([b"ffconcat version 1.0\nfile good-000.flac\n",
                       b"ffconcat version 1.0\nfile mutant-00000.flac\nfile mutant-00000.flac\n",
                       b"#EXTM3U\n#EXTINF:10,\nhttp://127.0.0.1:9/part.flac\n",
                       b"#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\ngood-000.flac\n#EXT-X-ENDLIST\n"])


MUTATIONS = [flip_bytes, set_bytes, truncate, inflate_size, swap_chunks, rewrite_stretch]
# Whole-file shapes, each ending the mutation of its file.
SHAPES = [zero_tail, zero_hole, huge_tags, playlist]


def mutate(data, rng):
    names = []
    for _ in range(rng.choice([1, 1, 1, 2, 3])):
        if not data:
            break
        mutation = rng.choice(MUTATIONS)
        data = mutation(data, rng)
        names.append(mutation.__name__)
    if data and rng.random() < 0.05:
        shape = rng.choice(SHAPES)
        data = shape(data, rng)
        names.append(shape.__name__)
    return data, names


def scan(scanner, files, work, name, extra):
    listing = os.path.join(work, name + ".list")
    with open(listing, "w", encoding="utf-8") as f:
        f.write("".join(path + "\n" for path in files))
    records = os.path.join(work, name + ".jsonl")
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
    env.setdefault("UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1")
    started = time.monotonic()
    run = subprocess.run([scanner, "--no-store", "-m", "0", "-j", "2", "--format", "json", "-o", records,
                          "--files-from", listing] + extra,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         env=env)
    seconds = time.monotonic() - started
    tracks = []
    if os.path.exists(records):
        with open(records, encoding="utf-8") as f:
            for line in f:
                obj = json.loads(line)
                if obj.get("type") == "track":
                    tracks.append(obj)
    return run, tracks, seconds


def documented_status(tracks):
    status = 0
    for t in tracks:
        if t["assessment"] == "transcode":
            status |= 1
        if t["assessment"] in ("damaged", "error") or not t["complete"]:
            status |= 2
        if t["assessment"] == "suspect":
            status |= 4
    return status


def check_run(label, run, tracks, files):
    problems = []
    stderr = run.stderr.decode("utf-8", "replace")
    if SANITIZER_REPORT.search(stderr):
        problems.append("%s: sanitizer report:\n%s" % (label, stderr[-6000:]))
    if run.returncode < 0 or run.returncode >= 128:
        problems.append("%s: status %d" % (label, run.returncode))
    paths = [t["path"] for t in tracks]
    if paths != files:
        missing = next((i for i, (a, b) in enumerate(zip(paths, files)) if a != b), len(paths))
        where = files[missing] if missing < len(files) else "(extra records)"
        problems.append("%s: %d records for %d files; the first file without its record: %s" %
                        (label, len(paths), len(files), where))
    elif run.returncode != documented_status(tracks):
        problems.append("%s: status %d, the records call for %d" %
                        (label, run.returncode, documented_status(tracks)))
    return problems


IMAGE_TRACKS = 6
IMAGE_TRACK_FRAMES = 38  # CD frames (1/75 s) a track
IMAGE_FRAMES = IMAGE_TRACKS * IMAGE_TRACK_FRAMES * 588  # samples at 44.1 kHz


def good_cue():
    lines = ['REM GENRE "Test"', 'PERFORMER "The Band"', 'TITLE "The Album"',
             'FILE "album.flac" WAVE']
    for t in range(IMAGE_TRACKS):
        start = t * IMAGE_TRACK_FRAMES
        lines += ["  TRACK %02d AUDIO" % (t + 1), '    TITLE "Track %d"' % (t + 1)]
        if t % 2 == 1:
            lines.append("    INDEX 00 00:%02d:%02d" % ((start - 5) // 75, (start - 5) % 75))
        lines.append("    INDEX 01 00:%02d:%02d" % (start // 75, start % 75))
    return "\n".join(lines) + "\n"


def cue_times(text, rng):
    times = list(re.finditer(r"\d+:\d+:\d+", text))
    if not times:
        return text
    m = rng.choice(times)
    new = rng.choice(["%d:%02d:%02d" % (rng.randrange(100), rng.randrange(100), rng.randrange(100)),
                      "9999:59:74", "00:00:00", "0:0", "-1:00:00", "00:00:75", "00:60:00"])
    return text[:m.start()] + new + text[m.end():]


def cue_lines(text, rng):
    lines = text.split("\n")
    i, j = rng.randrange(len(lines)), rng.randrange(len(lines))
    choice = rng.randrange(4)
    if choice == 0:
        lines.insert(j, lines[i])
    elif choice == 1:
        del lines[i]
    elif choice == 2:
        lines[i], lines[j] = lines[j], lines[i]
    else:
        lines[i] = lines[i].replace("TRACK", "TRACK 1").replace('"', "")
    return "\n".join(lines)


def cue_flood(text, rng):
    count = rng.choice([50, 99, 100, 5000, 70000])
    return text + "".join("  TRACK %02d AUDIO\n    INDEX 01 00:00:%02d\n" % (n % 100, n % 75)
                          for n in range(count))


def cue_bytes(text, rng):
    encoded = text.encode("utf-8")
    choice = rng.randrange(4)
    if choice == 0:
        return b"\xef\xbb\xbf" + encoded.replace(b"\n", b"\r\n")
    if choice == 1:
        return b"\xff\xfe" + text.encode("utf-16-le")
    if choice == 2:
        return encoded.replace(b"Track", b"Tr\xe9ck")
    return rng.choice(MUTATIONS)(encoded, rng)


def mutated_cue(rng):
    text = good_cue()
    for _ in range(rng.choice([1, 1, 2, 3])):
        text = rng.choice([cue_times, cue_lines, cue_flood])(text, rng)
    data = cue_bytes(text, rng) if rng.random() < 0.4 else text.encode("utf-8")
    return data if isinstance(data, (bytes, bytearray)) else bytes(data)


def cuesheet_block(data):
    """Where a FLAC file's CUESHEET block body lies: (start, length), or None."""
    at = 4
    while at + 4 <= len(data):
        last, kind = data[at] & 0x80, data[at] & 0x7F
        length = int.from_bytes(data[at + 1:at + 4], "big")
        if kind == 5:
            return at + 4, length
        if last:
            return None
        at += 4 + length
    return None


def make_cue_folders(work, count, rng):
    source = os.path.join(work, "image.wav")
    with open(source, "wb") as f:
        f.write(wav16(track(IMAGE_FRAMES, 2, 44100, rng), 2, 44100))
    plain = os.path.join(work, "image.flac")
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", source,
                    "-c:a", "flac", plain], check=True)
    cue = os.path.join(work, "image.cue")
    with open(cue, "w", encoding="utf-8") as f:
        f.write(good_cue())
    embedded = os.path.join(work, "embedded.flac")
    subprocess.run(["flac", "-s", "-f", "--cuesheet=" + cue, "-o", embedded, source], check=True)
    plain_bytes, embedded_bytes = open(plain, "rb").read(), open(embedded, "rb").read()
    block = cuesheet_block(embedded_bytes)
    images = []
    for i in range(count):
        folder = os.path.join(work, "cue-%04d" % i)
        os.makedirs(folder)
        image = os.path.join(folder, "album.flac")
        if i % 4 == 3 and block:
            data = bytearray(embedded_bytes)
            start, length = block
            body = rng.choice(MUTATIONS)(bytes(data[start:start + length]), rng)
            body = bytes(body)[:length].ljust(length, b"\0")
            data[start:start + length] = body
            open(image, "wb").write(bytes(data))
        else:
            open(image, "wb").write(plain_bytes)
            open(os.path.join(folder, rng.choice(["album.cue", "album.flac.cue", "other.cue"])),
                 "wb").write(mutated_cue(rng))
        images.append(image)
    return images


def check_cue_run(run, records, images):
    problems = []
    stderr = run.stderr.decode("utf-8", "replace")
    if SANITIZER_REPORT.search(stderr):
        problems.append("cue sheets: sanitizer report:\n%s" % stderr[-6000:])
    if run.returncode < 0 or run.returncode >= 128:
        problems.append("cue sheets: status %d" % run.returncode)
    by_image = collections.defaultdict(list)
    for r in records:
        by_image[r["path"]].append(r)
    for image in images:
        mine = by_image.get(image, [])
        if not mine:
            problems.append("cue sheets: no record of %s" % image)
            continue
        if len(mine) == 1:
            if mine[0].get("image_tracks") is not None:
                problems.append("cue sheets: %s has its own record and no track" % image)
            continue
        own, tracks = mine[0], mine[1:]
        if own.get("image_tracks") != len(tracks):
            problems.append("cue sheets: %s counts %s tracks and has %d" %
                            (image, own.get("image_tracks"), len(tracks)))
        at = 0
        for t in tracks:
            span = t.get("image_track") or {}
            if span.get("start") != at or not span.get("length"):
                problems.append("cue sheets: %s: track %s does not follow at %d" %
                                (image, span.get("number"), at))
                break
            at += span["length"]
        else:
            if at != IMAGE_FRAMES:
                problems.append("cue sheets: %s: the tracks end at %d of %d" % (image, at, IMAGE_FRAMES))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("scanner")
    parser.add_argument("--mutants", type=int, default=5000)
    parser.add_argument("--good", type=int, default=2 * len(CONTAINERS))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--work", help="folder for the files (default: a temporary one, removed)")
    parser.add_argument("--pictures", action="store_true", help="also --spectrogram WORK/pictures")
    parser.add_argument("--cues", type=int, default=200,
                        help="album images with mutated cue sheets (0: none)")
    args = parser.parse_args()
    if shutil.which("ffmpeg") is None:
        sys.exit("mutation_campaign.py: ffmpeg is needed")

    work = args.work or tempfile.mkdtemp(prefix="tonarium-campaign-")
    os.makedirs(work, exist_ok=True)
    rng = random.Random(args.seed)
    started = time.monotonic()
    good = make_good_files(work, args.good, rng)
    contents = {path: open(path, "rb").read() for path in good}
    mutants = []
    kinds = collections.Counter()
    for i in range(args.mutants):
        parent = good[rng.randrange(len(good))]
        data, names = mutate(contents[parent], rng)
        path = os.path.join(work, "mutant-%05d%s" % (i, os.path.splitext(parent)[1]))
        with open(path, "wb") as f:
            if isinstance(data, Sparse):
                data.write(f)
            else:
                f.write(data)
        mutants.append(path)
        kinds.update(names)
    made = time.monotonic() - started

    # Named pipes nobody writes, as a find of the collection would list them.
    for i in range(2):
        path = os.path.join(work, "pipe-%d.flac" % i)
        os.mkfifo(path)
        mutants.insert(rng.randrange(len(mutants) + 1), path)
    # The good files among the mutants: at the start, spread through, at the end.
    files = list(mutants)
    for k, path in enumerate(good):
        files.insert(k * len(files) // len(good), path)
    # The first good file's bytes once more at the end, as a file of its own
    # (the scanner checks a file named twice only once).
    again = os.path.join(work, "good-again" + os.path.splitext(good[0])[1])
    shutil.copyfile(good[0], again)
    files.append(again)
    extra = ["--spectrogram", os.path.join(work, "pictures")] if args.pictures else []

    alone_run, alone_tracks, _ = scan(args.scanner, good, work, "good", [])
    run, tracks, seconds = scan(args.scanner, files, work, "campaign", extra)
    problems = check_run("good files alone", alone_run, alone_tracks, good)
    problems += check_run("campaign", run, tracks, files)
    if not problems:
        in_campaign = {}
        for t in tracks:
            in_campaign.setdefault(t["path"], t)
        for t in alone_tracks:
            mine = dict(in_campaign[t["path"]])
            if args.pictures:
                mine["picture"] = None
                mine["notes"] = [n for n in mine["notes"] if not n.startswith("picture: ")]
            if mine != t:
                problems.append("the record of %s differs from a scan of the good files alone" % t["path"])

    cue_summary = ""
    if args.cues > 0 and shutil.which("flac") is not None:
        images = make_cue_folders(work, args.cues, rng)
        # By name: each image's cue is looked for beside it.
        cue_run, cue_records, cue_seconds = scan(args.scanner, images, work, "cues", [])
        problems += check_cue_run(cue_run, cue_records, images)
        split = sum(1 for p in images if sum(1 for r in cue_records if r["path"] == p) > 1)
        cue_summary = ("cue sheets: %d images, %d read by their cue, %d whole; %d records in %.0f s" %
                       (len(images), split, len(images) - split, len(cue_records), cue_seconds))

    verdicts = collections.Counter(t["assessment"] for t in tracks)
    incomplete = sum(1 for t in tracks if not t["complete"])
    print("files: %d (%d good, %d mutants; %s)" %
          (len(files), len(good), len(mutants), ", ".join("%s %d" % kv for kv in sorted(kinds.items()))))
    print("made in %.0f s; scanned in %.0f s (%.1f files/s)" % (made, seconds, len(files) / seconds))
    print("records: %d; assessments: %s; incomplete: %d" %
          (len(tracks), ", ".join("%s %d" % kv for kv in sorted(verdicts.items())), incomplete))
    print("status: %d (good files alone: %d)" % (run.returncode, alone_run.returncode))
    if cue_summary:
        print(cue_summary)
    for problem in problems:
        print("FAULT: " + problem)
    print("result: %s" % ("no fault" if not problems else "%d faults" % len(problems)))
    if not args.work and not problems:
        shutil.rmtree(work)
    elif problems:
        print("files kept in " + work)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
