#!/usr/bin/python3
"""The quantisation traces on the dense corpus (dense_corpus.py): per split and class, how many tracks the
trace search found (a grid of the right codec for a lossy class, any grid for the genuine one), with 95%
Wilson intervals, and the spread of the scores, which shows how far the classes lie from the threshold.

Usage: dense_tally.py --manifest corpus/manifest.json --scan scan-m0.jsonl [--markdown OUT.md]
"""

import argparse
import json
import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tally_base import class_of, wilson_interval  # noqa: E402
import assessment_tally  # noqa: E402
import tally  # noqa: E402

EXPECTED_CODEC = {"dense-mp3-cbr320": "mp3", "dense-mp3-v0": "mp3", "dense-aac-256": "aac"}


def tally_traces(manifest, tracks):
    classes = [c["name"] for c in manifest["classes"]]
    splits = [s["name"] for s in manifest["splits"]]
    rows = {}
    for record in tracks:
        cls = class_of(record, set(classes))
        split = assessment_tally.split_of(record, set(splits))
        if cls is None or split is None:
            continue
        traces = record.get("traces") or {}
        row = rows.setdefault((split, cls), {"n": 0, "found": 0, "scores": [], "assessed": {}})
        row["n"] += 1
        detected = bool(traces.get("detected"))
        expected = EXPECTED_CODEC.get(cls)
        row["found"] += detected and (expected is None or traces.get("codec") == expected)
        row["scores"].append(float(traces.get("score") or 0.0))
        assessment = record.get("assessment", "?")
        row["assessed"][assessment] = row["assessed"].get(assessment, 0) + 1
    return splits, classes, rows


def markdown(manifest, splits, classes, rows):
    labels = {c["name"]: c["label"] for c in manifest["classes"]}
    kinds = {c["name"]: c["kind"] for c in manifest["classes"]}
    out = [f"Corpus recipe `{manifest['recipe']}`. \"found\": traces detected (of the class's codec); for the "
           "genuine class every one is a false positive. Scores: min / median / max of the trace score "
           "(threshold 8).", "",
           "| split | class | found | rate (95% CI) | scores min / median / max | assessments |",
           "|---|---|---:|---:|---:|---|"]
    for split in splits:
        for cls in classes:
            row = rows.get((split, cls))
            if not row:
                continue
            low, high = wilson_interval(row["found"], row["n"])
            scores = row["scores"]
            what = "false positives" if kinds[cls] == "genuine" else "found"
            assessed = ", ".join(f"{k} {v}" for k, v in sorted(row["assessed"].items()))
            out.append(f"| {split} | {labels[cls]} | {row['found']} of {row['n']} {what} | "
                       f"{100 * row['found'] / row['n']:.0f}% ({100 * low:.0f}–{100 * high:.0f}) | "
                       f"{min(scores):.1f} / {statistics.median(scores):.1f} / {max(scores):.1f} | {assessed} |")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", required=True, type=Path)
    parser.add_argument("--scan", required=True, type=Path)
    parser.add_argument("--markdown", type=Path)
    args = parser.parse_args()
    manifest = json.loads(args.manifest.read_text())
    with args.scan.open() as lines:
        tracks = tally.read_track_records(lines, str(args.scan))
    text = markdown(manifest, *tally_traces(manifest, tracks))
    if args.markdown:
        args.markdown.write_text(text)
    print(text, end="")
    return 0


if __name__ == "__main__":
    sys.exit(main())
