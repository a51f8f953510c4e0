#!/usr/bin/python3
"""Tally the scanner's verdicts per corpus class and detect mode.

Usage:
    tally.py --manifest corpus/manifest.json --mode 0=scan-m0.jsonl [--mode 8=...]
             --tool NAME [--provisional] --json results.json --table table.md
             [--assessment-table assessment.md]

Each --mode file is the scanner's JSON Lines output for the whole corpus at
that mode. A track's class is the corpus folder it lies in. For every class
and mode the tally counts MPEG, CDDA and unknown verdicts and the tracks that
got no verdict (error or lossy records), and gives the share called MPEG with
its 95% Wilson score interval: on genuine classes that share is the false
positive rate, on decoded classes the detection rate. Tracks without a
verdict are left out of that share and counted apart.

A track record may carry the trace detector's finding, a "traces" object
with at least "detected" (true or false) and "score". For every class and
mode the tally then also counts the tracks whose traces were detected and the
"suspect" tracks (called MPEG by the model, or traces detected), both with
their rates and 95% Wilson intervals, and the median and largest trace score
with the codecs whose grid was found. These figures are over the tracks with
a verdict that carry a traces object; records from an older scanner, without
one, still tally, and their traces figures are then None ("–" in the table).
The trace detector does not depend on the detect mode: the table shows it
once, from the first mode's scan, and the results count the tracks whose
traces decision differs between modes.

The tables above pool a corpus's splits (design and held-out sources). The
scanner's assessment, when the records carry one, is tallied per split by
assessment_tally.py into results.json's "assessment" and its own table.

A corpus class with fewer verdicts than the manifest has sources, a record
that belongs to no class, or a line that is not JSON fails the tally with a
message naming the file and line.
"""

import argparse
import json
import statistics
import sys

import assessment_tally
from tally_base import TallyError, class_of, rate

VERDICTS = ("mpeg", "cdda", "unknown")
TRACE_CODECS = ("aac", "mp3", "mp2", "vorbis", "opus", "ac3", "wma")
NO_VERDICT = ("error", "lossy")


def read_track_records(lines, source_name="<input>"):
    """The track records of a JSON Lines stream; other record types are skipped."""
    tracks = []
    for number, line in enumerate(lines, start=1):
        if not line.strip():
            continue
        try:
            record = json.loads(line)
        except json.JSONDecodeError as error:
            raise TallyError(f"{source_name}:{number}: not a JSON object: {error.msg}") from None
        if not isinstance(record, dict):
            raise TallyError(f"{source_name}:{number}: not a JSON object")
        if record.get("type") != "track":
            continue
        if record.get("verdict") not in VERDICTS + NO_VERDICT:
            raise TallyError(f"{source_name}:{number}: unexpected verdict {record.get('verdict')!r}")
        if record.get("assessment", "genuine") not in assessment_tally.ASSESSMENTS:
            raise TallyError(f"{source_name}:{number}: unexpected assessment {record['assessment']!r}")
        traces = record.get("traces")
        if traces is not None:
            if not isinstance(traces, dict) or not isinstance(traces.get("detected"), bool):
                raise TallyError(f"{source_name}:{number}: \"traces\" without a true or false \"detected\"")
            score = traces.get("score")
            if score is not None and (isinstance(score, bool) or not isinstance(score, (int, float))):
                raise TallyError(f"{source_name}:{number}: trace score {score!r} is not a number")
        record["_line"] = f"{source_name}:{number}"
        tracks.append(record)
    return tracks


def empty_counts():
    return {**dict.fromkeys(VERDICTS + ("no_verdict",), 0),
            "traces_n": 0, "traces_detected": 0, "suspect": 0, "scores": [],
            "traces_codecs": dict.fromkeys(TRACE_CODECS, 0)}


def add_track(counts, record):
    verdict = record["verdict"]
    if verdict not in VERDICTS:
        counts["no_verdict"] += 1
        return
    counts[verdict] += 1
    traces = record.get("traces")
    if traces is None:
        return
    counts["traces_n"] += 1
    if traces["detected"]:
        counts["traces_detected"] += 1
        codec = traces.get("codec")
        if codec in counts["traces_codecs"]:
            counts["traces_codecs"][codec] += 1
    if traces["detected"] or verdict == "mpeg":
        counts["suspect"] += 1
    if traces.get("score") is not None:
        counts["scores"].append(float(traces["score"]))


def rates_of(counts):
    """counts (see empty_counts) turned into the rows' fields."""
    row = {key: value for key, value in counts.items() if key != "scores"}
    row["n"] = sum(counts[v] for v in VERDICTS)
    row["mpeg_rate"], row["mpeg_rate_ci95"] = rate(counts["mpeg"], row["n"])
    # Traces and suspect are over the tracks with a verdict that carry traces.
    row["traces_rate"], row["traces_rate_ci95"] = rate(counts["traces_detected"], counts["traces_n"])
    row["suspect_rate"], row["suspect_rate_ci95"] = rate(counts["suspect"], counts["traces_n"])
    if counts["traces_n"] == 0:
        row["traces_detected"] = row["suspect"] = row["traces_codecs"] = None
    scores = counts["scores"]
    row["traces_score_median"] = round(statistics.median(scores), 3) if scores else None
    row["traces_score_max"] = round(max(scores), 3) if scores else None
    return row


def tally_mode(tracks, classes):
    """Per-class counts and rates for one mode. classes: [{"name", "kind", "label"}] in table order."""
    names = {c["name"] for c in classes}
    counts = {c["name"]: empty_counts() for c in classes}
    for record in tracks:
        name = class_of(record, names)
        if name is None:
            raise TallyError(f"{record['_line']}: {record.get('path')!r} lies in no corpus class")
        add_track(counts[name], record)
    rows = []
    for c in classes:
        rows.append({"class": c["name"], "kind": c["kind"], "label": c["label"], **rates_of(counts[c["name"]])})
    return rows, counts


def pooled(class_counts, classes, kind):
    """All classes of one kind taken together."""
    total = empty_counts()
    for c in classes:
        if c["kind"] != kind:
            continue
        counts = class_counts[c["name"]]
        for key, value in counts.items():
            if key == "traces_codecs":
                for codec, k in value.items():
                    total[key][codec] += k
            else:
                total[key] += value
    row = rates_of(total)
    called_mpeg = {key: row[key] for key in ("n", "mpeg", "mpeg_rate", "mpeg_rate_ci95")}
    traces = {key: row[key] for key in ("n", "traces_n", "traces_detected", "traces_rate", "traces_rate_ci95",
                                        "suspect", "suspect_rate", "suspect_rate_ci95", "traces_codecs",
                                        "traces_score_median", "traces_score_max")}
    return called_mpeg, traces


def trace_disagreements(mode_tracks):
    """Tracks whose traces decision is not the same in every mode's scan (the detector ignores the mode)."""
    decisions = {}
    for tracks in mode_tracks.values():
        for record in tracks:
            traces = record.get("traces")
            if traces is not None and isinstance(record.get("path"), str):
                decisions.setdefault(record["path"], set()).add(traces["detected"])
    return sorted(path for path, seen in decisions.items() if len(seen) > 1)


def trace_thresholds(mode_tracks):
    thresholds = {float(r["traces"]["threshold"]) for tracks in mode_tracks.values() for r in tracks
                  if r.get("traces") is not None and isinstance(r["traces"].get("threshold"), (int, float))
                  and not isinstance(r["traces"].get("threshold"), bool)}
    return sorted(thresholds)


def evaluate(mode_tracks, classes, expected_per_class=None):
    """mode_tracks: {mode: [track records]}. Returns {"modes": [...], ...} in mode order, ready for results.json."""
    modes = []
    for mode, tracks in sorted(mode_tracks.items()):
        rows, counts = tally_mode(tracks, classes)
        if expected_per_class is not None:
            for row in rows:
                seen = row["n"] + row["no_verdict"]
                if seen != expected_per_class:
                    raise TallyError(f"mode {mode}: class {row['class']} has {seen} tracks, "
                                     f"the corpus has {expected_per_class}")
        genuine_mpeg, genuine_traces = pooled(counts, classes, "genuine")
        decoded_mpeg, decoded_traces = pooled(counts, classes, "decoded")
        modes.append({
            "mode": mode,
            "classes": rows,
            "genuine_called_mpeg": genuine_mpeg,
            "decoded_called_mpeg": decoded_mpeg,
            "genuine_traces": genuine_traces,
            "decoded_traces": decoded_traces,
        })
    thresholds = trace_thresholds(mode_tracks)
    return {"modes": modes,
            "traces_threshold": thresholds[0] if len(thresholds) == 1 else (thresholds or None),
            "traces_differ_between_modes": trace_disagreements(mode_tracks)}


def percent(value):
    return f"{100.0 * value:.0f}%"


DASH = "–"


def rate_cell(entry, key="mpeg"):
    if entry[f"{key}_rate"] is None:
        return DASH if key != "mpeg" else "n/a"
    low, high = entry[f"{key}_rate_ci95"]
    cell = f"{percent(entry[f'{key}_rate'])} ({100.0 * low:.0f}–{100.0 * high:.0f})"
    if key != "mpeg" and entry["traces_n"] < entry["n"]:
        cell += f" of {entry['traces_n']} with traces"
    return cell


def score_cell(entry):
    if entry["traces_score_median"] is None:
        return DASH
    return f"{entry['traces_score_median']:.1f} / {entry['traces_score_max']:.1f}"


def codec_cell(entry):
    if entry["traces_codecs"] is None:
        return DASH
    return "/".join(str(entry["traces_codecs"][codec]) for codec in TRACE_CODECS)


def model_table(results):
    """Per class and mode, the model's verdict counts and the share called MPEG with its interval."""
    modes = results["modes"]
    head = "| Class | " + " | ".join(f"`-m{m['mode']}` MPEG/CDDA/unknown | `-m{m['mode']}` called MPEG (95% CI)"
                                    for m in modes) + " |"
    rule = "|---|" + "---:|---:|" * len(modes)
    lines = [head, rule]
    for index, row in enumerate(modes[0]["classes"]):
        cells = [row["label"]]
        for m in modes:
            r = m["classes"][index]
            counts = f"{r['mpeg']}/{r['cdda']}/{r['unknown']}"
            if r["no_verdict"]:
                counts += f" ({r['no_verdict']} not read)"
            cells += [counts, rate_cell(r)]
        lines.append("| " + " | ".join(cells) + " |")
    for kind, label in (("genuine", "**all genuine** (false positives)"), ("decoded", "**all decoded** (detection)")):
        cells = [label]
        for m in modes:
            entry = m[f"{kind}_called_mpeg"]
            cells += [f"{entry['mpeg']} of {entry['n']}", rate_cell(entry)]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


def traces_table(results):
    """Per class, from the first mode's scan: the model's share called MPEG, the traces detected, the
    suspect tracks (either), the codecs whose grid was found, and the trace scores."""
    m = results["modes"][0]
    mode = f"`-m{m['mode']}`"
    threshold = results.get("traces_threshold")
    score_head = "trace score median / max"
    if isinstance(threshold, (int, float)):
        score_head += f" (threshold {threshold:g})"
    head = (f"| Class | {mode} called MPEG (95% CI) | traces detected (95% CI) | grid found AAC/MP3/MP2/Vorbis/Opus/AC-3/WMA | "
            f"{score_head} | suspect at {mode} (95% CI) |")
    lines = [head, "|---|---:|---:|---:|---:|---:|"]
    for row in m["classes"]:
        lines.append(f"| {row['label']} | {rate_cell(row)} | {rate_cell(row, 'traces')} | {codec_cell(row)} | "
                     f"{score_cell(row)} | {rate_cell(row, 'suspect')} |")
    for kind, label in (("genuine", "**all genuine** (false positives)"), ("decoded", "**all decoded** (detection)")):
        called, traces = m[f"{kind}_called_mpeg"], m[f"{kind}_traces"]
        lines.append(f"| {label} | {rate_cell(called)} | {rate_cell(traces, 'traces')} | {codec_cell(traces)} | "
                     f"{score_cell(traces)} | {rate_cell(traces, 'suspect')} |")
    return "\n".join(lines) + "\n"


def markdown_table(results):
    """The tables of docs/evaluation.md: the model's verdicts per mode, then the traces and the suspect tracks."""
    text = model_table(results) + "\n" + traces_table(results)
    differ = results.get("traces_differ_between_modes")
    if differ:
        text += (f"\nThe traces decision differs between the modes' scans on {len(differ)} tracks "
                 f"(the table shows `-m{results['modes'][0]['mode']}`'s).\n")
    return text


def parse_mode_argument(text):
    mode, sep, path = text.partition("=")
    if not sep or not mode.isdigit() or not path:
        raise argparse.ArgumentTypeError(f"expected MODE=FILE, got {text!r}")
    return int(mode), path


def main(argv=None):
    parser = argparse.ArgumentParser(description="Tally verdicts per corpus class and detect mode.")
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--mode", action="append", type=parse_mode_argument, required=True)
    parser.add_argument("--tool", required=True, help="what produced the verdicts")
    parser.add_argument("--provisional", action="store_true")
    parser.add_argument("--json", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("--assessment-table", help="where the assessment's tables go (Markdown)")
    args = parser.parse_args(argv)
    try:
        with open(args.manifest, encoding="utf-8") as f:
            manifest = json.load(f)
        mode_tracks = {}
        for mode, path in args.mode:
            with open(path, encoding="utf-8") as f:
                mode_tracks[mode] = read_track_records(f, path)
        results = evaluate(mode_tracks, manifest["classes"], expected_per_class=len(manifest["sources"]))
        splits = manifest.get("splits", [])
        assessment = assessment_tally.tally_assessment(mode_tracks, manifest["classes"], splits)
        assessment_tally.check_counts(assessment, {s["name"]: len(s["sources"]) for s in splits}
                                      or {None: len(manifest["sources"])})
    except (OSError, KeyError, TallyError, json.JSONDecodeError) as error:
        print(f"tally: {error}", file=sys.stderr)
        return 1
    results = {
        "tool": args.tool,
        "provisional": args.provisional,
        "seed": manifest.get("seed"),
        "recipe": manifest.get("recipe"),
        "sources": len(manifest["sources"]),
        "seconds_of_audio_per_class": round(sum(s["seconds"] for s in manifest["sources"]), 2),
        "tools": manifest.get("tools", {}),
        "splits": manifest.get("splits"),
        **results,
        "assessment": assessment,
    }
    table = markdown_table(results)
    if args.provisional:
        table = (f"**Provisional:** verdicts from `{args.tool}`, not from `tonarium-scan`.\n\n") + table
    with open(args.json, "w", encoding="utf-8") as f:
        json.dump(results, f, indent=1, sort_keys=True, ensure_ascii=False)
        f.write("\n")
    with open(args.table, "w", encoding="utf-8") as f:
        f.write(table)
    if args.assessment_table:
        splits = manifest.get("splits") or []
        sizes = ", ".join(f"{len(s['sources'])} {s['name']}" for s in splits) or f"{len(manifest['sources'])}"
        preamble = (f"# The assessment on the evaluation corpus\n\n`{args.tool}`, corpus recipe "
                    f"`{manifest.get('recipe')}`, sources per class: {sizes}.\n\n")
        with open(args.assessment_table, "w", encoding="utf-8") as f:
            f.write(assessment_tally.markdown(assessment, preamble))
    sys.stdout.write(table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
