#!/usr/bin/env bash
# Runs `flac -t` and tonarium-scan over every FLAC file of a folder tree
# (the public FLAC decoder test bench, CC0) and prints one row per file:
# flac's result, the scanner's assessment and whether the two agree.
# Agreement means: the scanner read the file in full and found it not
# damaged exactly when `flac -t` passes it.
#
# usage: tools/flac_bench_agreement.sh BUILD/tonarium-scan BENCH_DIR [OUT.md]
# Exit status 0 when every file agrees, 1 otherwise.
set -uo pipefail

scan=${1:?usage: $0 TONARIUM_SCAN BENCH_DIR [OUT.md]}
bench=${2:?usage: $0 TONARIUM_SCAN BENCH_DIR [OUT.md]}
out=${3:-/dev/stdout}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -d '' files < <(find "$bench" -name '*.flac' -print0 | sort -z)
"$scan" --no-store --format json --jobs 1 "${files[@]}" > "$work/records.jsonl" 2>/dev/null

/usr/bin/python3 - "$work/records.jsonl" "$bench" "$out" "${files[@]}" <<'PY'
import json, os, subprocess, sys

records_path, bench, out_path, *files = sys.argv[1:]
records = {}
for line in open(records_path, encoding="utf-8"):
    record = json.loads(line)
    if record.get("type") == "track":
        records[record["path"]] = record

rows, disagreements = [], 0
for path in files:
    test = subprocess.run(["flac", "-t", "-s", path], capture_output=True, text=True)
    flac_ok = test.returncode == 0
    flac_says = "ok" if flac_ok else (test.stderr.strip().splitlines() or ["failed"])[-1]
    flac_says = flac_says.replace(path + ": ", "").replace("|", "/")[:70]
    record = records.get(path)
    if record is None:
        scan_ok, scan_says = False, "no record"
    else:
        scan_ok = record["complete"] and record["assessment"] not in ("damaged", "error")
        scan_says = record["assessment"] + ": " + (record["error"] or record["reason"])
        scan_says = scan_says.replace("|", "/")[:90]
    agree = flac_ok == scan_ok
    disagreements += not agree
    rows.append(f"| {os.path.relpath(path, bench)} | {flac_says} | {scan_says} | "
                f"{'yes' if agree else '**no**'} |")

with open(out_path, "w", encoding="utf-8") as out:
    out.write("| file | flac -t | tonarium-scan | agree |\n|---|---|---|---|\n")
    out.write("\n".join(rows) + "\n")
    out.write(f"\n{len(files) - disagreements} of {len(files)} files agree\n")
sys.exit(1 if disagreements else 0)
PY
