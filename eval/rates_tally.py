#!/usr/bin/python3
"""The tally of rates_corpus.py's classes: per split and class, the scanner's assessment.

Usage: rates_tally.py MANIFEST SCAN.jsonl [--split NAME ...] > table.md

Counts T/S/G/U/L: transcode, suspect, genuine, undecided, lossy (damaged and
error are counted as U). Each class is judged by one rate with its 95% Wilson
interval:

    genuine classes           transcode: target 0; suspect: at most 1 in 20
    decoded classes           transcode, and transcode or suspect
    fake 320s (kept lossy)    flagged: the reason says it was made from a
                              cheaper source; target >= 95%
    straight 320s             flagged: target 0
"""

import argparse
import json
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from tally_base import class_of, wilson_interval  # noqa: E402

CODES = {"transcode": "T", "suspect": "S", "genuine": "G", "lossy": "L"}


def rate_text(k, n):
    low, high = wilson_interval(k, n)
    return f"{k} of {n}: {100 * k / n:.0f}% ({100 * low:.0f}–{100 * high:.0f})"


def flagged(record):
    return record.get("assessment") == "lossy" and "made from a source" in record.get("reason", "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("manifest", type=Path)
    parser.add_argument("scan", type=Path)
    parser.add_argument("--split", action="append")
    args = parser.parse_args()
    manifest = json.loads(args.manifest.read_text())
    classes = manifest["classes"]
    names = {c["name"] for c in classes}
    splits = args.split or [s["name"] for s in manifest["splits"]]
    records = [json.loads(line) for line in args.scan.read_text().splitlines() if line.strip()]
    by = {}
    for r in records:
        if "path" not in r:
            continue
        parts = Path(r["path"]).parts
        split = next((p for p in reversed(parts) if p in splits), None)
        cls = class_of(r, names)
        if split and cls:
            by.setdefault((split, cls), []).append(r)
    print("| Class | split | T/S/G/U/L | rate judged (95% CI) | second rate |")
    print("|---|---|---:|---|---|")
    for c in classes:
        for split in splits:
            rs = by.get((split, c["name"]), [])
            if not rs:
                continue
            n = len(rs)
            count = {code: 0 for code in "TSGUL"}
            for r in rs:
                count[CODES.get(r.get("assessment"), "U")] += 1
            tsgul = "/".join(str(count[k]) for k in "TSGUL")
            if c["kind"] == "genuine":
                first = "transcode " + rate_text(count["T"], n)
                second = "suspect " + rate_text(count["S"], n)
            elif c["kind"] == "decoded":
                first = "transcode " + rate_text(count["T"], n)
                second = "transcode or suspect " + rate_text(count["T"] + count["S"], n)
            else:
                first = "flagged " + rate_text(sum(flagged(r) for r in rs), n)
                second = ""
            print(f"| {c['label']} | {split} | {tsgul} | {first} | {second} |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
