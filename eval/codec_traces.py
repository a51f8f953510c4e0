"""Per class and split, what the trace detector finds on the corpus, from traces_scores output.

    codec_traces.py design.tsv held-out.tsv > codec_traces.md

Each TSV is tools/traces_scores run on the tracks of one split (path, codec,
offset, window, score, detected, ...). A track with traces is assessed
transcode whatever the model says, so the share detected is the share
assessed transcode (a genuine class's false positives, a lossy class's
detection). Per class: detected of all with the 95% Wilson interval, the
codecs the detected grids were named, and the score's median and maximum.
This reads the detector alone, which makes it much faster than a full scan.
"""

import statistics
import sys
from collections import defaultdict
from pathlib import PurePath

from tally_base import wilson_interval

NAMES = ("mp3", "aac", "mp2", "vorbis")


def read(path):
    per_class = defaultdict(list)
    for line in open(path, encoding="utf-8"):
        fields = line.rstrip("\n").split("\t")
        if len(fields) < 6:
            continue
        per_class[PurePath(fields[0]).parent.name].append((fields[1], float(fields[4]), fields[5] == "1"))
    return per_class


def cell(tracks):
    found = [t for t in tracks if t[2]]
    low, high = wilson_interval(len(found), len(tracks))
    named = "/".join(str(sum(1 for t in found if t[0] == n)) for n in NAMES)
    scores = [t[1] for t in tracks]
    return (f"{len(found)} of {len(tracks)}: {100 * len(found) / len(tracks):.0f}% "
            f"({100 * low:.0f}–{100 * high:.0f}) | {named} | {statistics.median(scores):.1f} / {max(scores):.1f}")


def main():
    splits = [read(p) for p in sys.argv[1:3]]
    classes = sorted(set(splits[0]) | set(splits[1]),
                     key=lambda c: (not c.startswith(("cd-", "piano", "dense-loud")), c))
    print("| Class | design: traces found (95% CI) | named mp3/aac/mp2/vorbis | score median / max "
          "| held-out: traces found (95% CI) | named mp3/aac/mp2/vorbis | score median / max |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for c in classes:
        cells = [cell(s[c]) if s.get(c) else "– | – | –" for s in splits]
        print(f"| {c} | {cells[0]} | {cells[1]} |")


if __name__ == "__main__":
    main()
