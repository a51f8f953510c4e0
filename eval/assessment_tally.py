"""The tally of the scanner's assessment: per corpus split, class and detect mode.

Every track record of a scanner with the assessment carries "assessment", one
of ASSESSMENTS. For every split (design, held-out), class and mode this
counts each word and gives the rate that the class is judged by, with its
95% Wilson score interval:

    genuine classes         assessed transcode          target 0
    lossy classes           assessed transcode or suspect   target >= 95%
    MP3, AAC, layer II, Vorbis  assessed transcode      target >= 90%

A class is lossy when its kind is "decoded" or "decoded-dense"; it has the
transcode target when its name has an "mp3-", "aac-", "mp2-" or "vorbis-"
part ("mp3-v0", "dense-aac-256", "mp2-192"), the codecs whose grids the trace
detector models; Opus is a lossy class with no transcode target, as its grid
is not found after resampling to 44.1 kHz.
The rates are over every track of the class, unreadable ones included: a
lossy track the scanner could not read was not caught.

A mode whose scan has no assessment on any track (an older scanner) gets
None; tracks without one in a scan that has it elsewhere are counted as
"none" and left out of the rates.
"""

import re
from pathlib import PurePath

from tally_base import TallyError, class_of, rate

ASSESSMENTS = ("transcode", "suspect", "genuine", "undecided", "damaged", "error", "lossy")
LOSSY_KINDS = ("decoded", "decoded-dense")
TRANSCODE_FAMILY = re.compile(r"(^|-)(mp3|aac|mp2|vorbis)-")

# (target name, the assessments it counts, the comparison, the target value); targets_of says which classes.
TARGETS = (
    ("genuine assessed transcode", ("transcode",), "=", 0.0),
    ("lossy assessed transcode or suspect", ("transcode", "suspect"), ">=", 0.95),
    ("MP3/AAC/MP2/Vorbis assessed transcode", ("transcode",), ">=", 0.90),
)
TARGETS_BY_NAME = {name: " or ".join(words) for name, words, _, _ in TARGETS}


def targets_of(cls):
    """The targets a class is judged by, as indices into TARGETS."""
    if cls["kind"] == "genuine":
        return [0]
    if cls["kind"] in LOSSY_KINDS:
        return [1, 2] if TRANSCODE_FAMILY.search(cls["name"]) else [1]
    return []


def split_of(record, split_names):
    """The split folder a track lies in (the nearest folder so named), or None in a corpus without splits."""
    value = record.get("path")
    if not isinstance(value, str):
        return None
    for part in reversed(PurePath(value).parts[:-1]):
        if part in split_names:
            return part
    return None


def empty_counts():
    return {**dict.fromkeys(ASSESSMENTS, 0), "none": 0}


def target_row(counts, target_index):
    name, words, comparison, value = TARGETS[target_index]
    n = sum(counts[a] for a in ASSESSMENTS)
    hits = sum(counts[w] for w in words)
    share, interval = rate(hits, n)
    if share is None:
        met = None
    elif comparison == "=":
        met = hits == 0
    else:
        met = share >= value
    return {"target": name, "comparison": comparison, "value": value, "hits": hits, "n": n,
            "rate": share, "rate_ci95": interval, "met": met}


def tally_assessment(mode_tracks, classes, splits):
    """{"modes": [{"mode", "splits": [{"split", "classes": [...], "pooled": [...]}]}]}; a mode without any
    assessment is None in the list. splits: [{"name", "sources": [...]}], or [] for a corpus without them."""
    split_names = [s["name"] for s in splits] or [None]
    names = {c["name"] for c in classes}
    out = []
    for mode, tracks in sorted(mode_tracks.items()):
        if not any(r.get("assessment") is not None for r in tracks):
            out.append({"mode": mode, "splits": None})
            continue
        counts = {(s, c["name"]): empty_counts() for s in split_names for c in classes}
        for record in tracks:
            name = class_of(record, names)
            split = split_of(record, set(split_names) - {None}) if splits else None
            if name is None or split not in split_names:
                raise TallyError(f"{record.get('_line', '<input>')}: {record.get('path')!r} lies in no "
                                 f"corpus class{' and split' if splits else ''}")
            word = record.get("assessment")
            counts[(split, name)][word if word is not None else "none"] += 1
        mode_out = []
        for split in split_names:
            rows = []
            pooled = {t: empty_counts() for t in range(len(TARGETS))}
            for c in classes:
                k = counts[(split, c["name"])]
                row = {"class": c["name"], "kind": c["kind"], "label": c["label"], "counts": dict(k),
                       "targets": [target_row(k, t) for t in targets_of(c)]}
                rows.append(row)
                for t in targets_of(c):
                    for word, value in k.items():
                        pooled[t][word] += value
            mode_out.append({"split": split, "classes": rows,
                             "pooled": [{"classes": TARGETS[t][0], **target_row(pooled[t], t)}
                                        for t in range(len(TARGETS))]})
        out.append({"mode": mode, "splits": mode_out})
    return {"modes": out}


def check_counts(assessment, expected):
    """expected: {split name or None: tracks per class}. Every class of every split must be complete."""
    for mode in assessment["modes"]:
        for split in mode["splits"] or []:
            for row in split["classes"]:
                seen = sum(row["counts"].values())
                if seen != expected[split["split"]]:
                    where = f" of split {split['split']}" if split["split"] else ""
                    raise TallyError(f"mode {mode['mode']}: class {row['class']}{where} has {seen} tracks, "
                                     f"the corpus has {expected[split['split']]}")


COUNT_HEAD = "T/S/G/U/D/E"


def counts_cell(counts):
    cell = "/".join(str(counts[a]) for a in ("transcode", "suspect", "genuine", "undecided", "damaged", "error"))
    extra = [f"{counts[a]} {a}" for a in ("lossy", "none") if counts[a]]
    return cell + (f" ({', '.join(extra)})" if extra else "")


def target_cell(target):
    if target["rate"] is None:
        return "n/a"
    low, high = target["rate_ci95"]
    return f"{target['hits']} of {target['n']}: {100.0 * target['rate']:.0f}% ({100.0 * low:.0f}–{100.0 * high:.0f})"


def goal(target):
    return "0" if target["comparison"] == "=" else f"≥ {100.0 * target['value']:.0f}%"


def met_cell(target):
    return {True: "met", False: "**not met**", None: "–"}[target["met"]]


def mode_table(mode):
    """One mode: per class, the counts and the class's target rates for every split side by side."""
    splits = mode["splits"]
    name = lambda s: s["split"] or "all"  # noqa: E731
    head = "| Class | target | " + " | ".join(f"{name(s)} {COUNT_HEAD} | {name(s)} rate (95% CI) | {name(s)}"
                                              for s in splits) + " |"
    lines = [head, "|---|---|" + "---:|---:|---|" * len(splits)]
    for index, row in enumerate(splits[0]["classes"]):
        targets = row["targets"] or [None]
        for t_index, target in enumerate(targets):
            label = row["label"] if t_index == 0 else ""
            cells = [label, f"{TARGETS_BY_NAME[target['target']]} {goal(target)}" if target else "–"]
            for s in splits:
                r = s["classes"][index]
                cells.append(counts_cell(r["counts"]) if t_index == 0 else "")
                if target is None:
                    cells += ["–", "–"]
                else:
                    t = r["targets"][t_index]
                    cells += [target_cell(t), met_cell(t)]
            lines.append("| " + " | ".join(cells) + " |")
    for t_index, (label, *_rest) in enumerate(TARGETS):
        first = splits[0]["pooled"][t_index]
        cells = [f"**all: {label}**", goal(first)]
        for s in splits:
            p = s["pooled"][t_index]
            cells += [f"{p['n']} tracks", target_cell(p), met_cell(p)]
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines) + "\n"


LEGEND = ("Counts are T/S/G/U/D/E: transcode, suspect, genuine, undecided, damaged, error. A rate is over every "
          "track of the class or pooled row, with its 95% Wilson score interval; \"met\" compares the observed "
          "rate with the target (0 for genuine classes, so one transcode there is a miss).\n")


def markdown(assessment, preamble=""):
    """The tables of every mode that has the assessment, or a line saying no scan had it."""
    parts = [preamble + LEGEND] if preamble else [LEGEND]
    for mode in assessment["modes"]:
        if mode["splits"] is None:
            parts.append(f"`-m{mode['mode']}`: the scan carries no assessment.\n")
            continue
        parts.append(f"### `-m{mode['mode']}`\n\n" + mode_table(mode))
    return "\n".join(parts)
