#!/usr/bin/python3
"""The evaluation's tally on tiny hand-made scans: counts, rates, intervals, the table and its refusals."""

import io
import json
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

EVAL_DIR = Path(__file__).resolve().parents[2] / "eval"
sys.path.insert(0, str(EVAL_DIR))
import assessment_tally  # noqa: E402
import tally  # noqa: E402
import tally_base  # noqa: E402
import tonarium_verdicts  # noqa: E402

CLASSES = [
    {"name": "cd-full", "kind": "genuine", "label": "genuine, full band"},
    {"name": "mp3-cbr128", "kind": "decoded", "label": "MP3 CBR 128 (lame)"},
    {"name": "opus-128", "kind": "decoded", "label": "Opus 128 (opusenc)"},
]


def track(path, verdict, percent=None, traces=None):
    record = {"type": "track", "path": path, "album": str(Path(path).parent), "verdict": verdict,
              "percent": percent, "notes": [], "error": None}
    if traces is not None:
        record["traces"] = traces
    return record


def found(codec, score, offset=0):
    return {"codec": codec, "offset": offset, "score": score, "threshold": 8.0, "detected": True}


def not_found(score):
    return {"codec": None, "offset": None, "score": score, "threshold": 8.0, "detected": False}


def jsonl(records):
    return "".join(json.dumps(r) + "\n" for r in records)


# Four sources per class. At -m0: one genuine track called MPEG, decoded MP3
# all caught, Opus half caught with one unknown and one unreadable file.
SCAN_M0 = [
    track("/c/corpus/cd-full/01.wav", "cdda", 100), track("/c/corpus/cd-full/02.wav", "mpeg", 62),
    track("/c/corpus/cd-full/03.wav", "cdda", 100), track("/c/corpus/cd-full/04.wav", "cdda", 88),
    {"type": "album", "album": "/c/corpus/cd-full", "verdict": "mpeg"},
    track("/c/corpus/mp3-cbr128/01.wav", "mpeg", 94), track("/c/corpus/mp3-cbr128/02.wav", "mpeg", 94),
    track("/c/corpus/mp3-cbr128/03.wav", "mpeg", 90), track("/c/corpus/mp3-cbr128/04.wav", "mpeg", 94),
    track("/c/corpus/opus-128/01.wav", "mpeg", 94), track("/c/corpus/opus-128/02.wav", "unknown"),
    track("/c/corpus/opus-128/03.wav", "error"), track("/c/corpus/opus-128/04.wav", "mpeg", 70),
    {"type": "summary", "tracks": 12},
]
# At -m8 the paths are relative, as a scan of relative folders prints them.
SCAN_M8 = [track(f"corpus/{c['name']}/{i:02d}.wav", "cdda", 100) for c in CLASSES for i in range(1, 5)]

# The same -m0 scan from a scanner with the trace detector. Genuine: the track
# the model calls MPEG has no traces, another track has (a false positive of
# the traces alone). MP3: traces on three of four, one of them the only
# evidence being the model's. Opus: the unknown track has traces, so every
# track with a verdict is suspect; the unreadable file has neither verdict
# nor traces.
SCAN_M0_TRACES = [
    track("/c/corpus/cd-full/01.wav", "cdda", 100, not_found(1.5)),
    track("/c/corpus/cd-full/02.wav", "mpeg", 62, not_found(-0.5)),
    track("/c/corpus/cd-full/03.wav", "cdda", 100, found("aac", 9.0, 17)),
    track("/c/corpus/cd-full/04.wav", "cdda", 88, not_found(2.5)),
    track("/c/corpus/mp3-cbr128/01.wav", "mpeg", 94, found("mp3", 30.0, 100)),
    track("/c/corpus/mp3-cbr128/02.wav", "mpeg", 94, found("mp3", 40.0, 101)),
    track("/c/corpus/mp3-cbr128/03.wav", "mpeg", 90, not_found(6.0)),
    track("/c/corpus/mp3-cbr128/04.wav", "mpeg", 94, found("aac", 12.0, 5)),
    track("/c/corpus/opus-128/01.wav", "mpeg", 94, not_found(0.0)),
    track("/c/corpus/opus-128/02.wav", "unknown", None, found("mp3", 8.5, 3)),
    track("/c/corpus/opus-128/03.wav", "error"),
    track("/c/corpus/opus-128/04.wav", "mpeg", 70, not_found(1.0)),
]


class WilsonInterval(unittest.TestCase):
    def test_known_intervals(self):
        # Reference values of the 95% Wilson score interval.
        cases = [(0, 10, 0.0, 0.2775), (10, 10, 0.7225, 1.0), (5, 10, 0.2366, 0.7634),
                 (1, 20, 0.0089, 0.2361), (32, 32, 0.8928, 1.0)]
        for successes, n, low, high in cases:
            with self.subTest(successes=successes, n=n):
                got = tally_base.wilson_interval(successes, n)
                self.assertAlmostEqual(got[0], low, places=4)
                self.assertAlmostEqual(got[1], high, places=4)

    def test_no_tracks_has_no_interval(self):
        self.assertIsNone(tally_base.wilson_interval(0, 0))


class ClassOfTrack(unittest.TestCase):
    def test_nearest_folder_named_after_a_class(self):
        names = {c["name"] for c in CLASSES}
        cases = [
            ({"path": "/a/cd-full/mp3-cbr128/07.wav"}, "mp3-cbr128"),
            ({"path": "opus-128/01.wav"}, "opus-128"),
            ({"path": "01.wav", "album": "corpus/opus-128"}, "opus-128"),
            ({"path": "/a/other/cd-full"}, None),  # a file named like a class is not in it
            ({"path": "/a/other/01.wav", "album": "/a/other"}, None),
        ]
        for record, expected in cases:
            with self.subTest(record=record):
                self.assertEqual(tally.class_of(record, names), expected)


class TallyOfScans(unittest.TestCase):
    def test_counts_rates_and_pooled_rows(self):
        tracks = {0: tally.read_track_records(io.StringIO(jsonl(SCAN_M0))),
                  8: tally.read_track_records(io.StringIO(jsonl(SCAN_M8)))}
        results = tally.evaluate(tracks, CLASSES, expected_per_class=4)
        self.assertEqual([m["mode"] for m in results["modes"]], [0, 8])
        m0 = {r["class"]: r for r in results["modes"][0]["classes"]}
        self.assertEqual((m0["cd-full"]["mpeg"], m0["cd-full"]["cdda"], m0["cd-full"]["n"]), (1, 3, 4))
        self.assertEqual(m0["cd-full"]["mpeg_rate"], 0.25)
        self.assertEqual(m0["mp3-cbr128"]["mpeg_rate"], 1.0)
        # The unreadable file is counted apart and left out of the share.
        opus = m0["opus-128"]
        self.assertEqual((opus["mpeg"], opus["unknown"], opus["no_verdict"], opus["n"]), (2, 1, 1, 3))
        self.assertAlmostEqual(opus["mpeg_rate"], 0.6667, places=4)
        low, high = tally_base.wilson_interval(2, 3)
        self.assertEqual(opus["mpeg_rate_ci95"], [round(low, 4), round(high, 4)])
        self.assertEqual(results["modes"][0]["decoded_called_mpeg"]["mpeg"], 6)
        self.assertEqual(results["modes"][0]["decoded_called_mpeg"]["n"], 7)
        self.assertEqual(results["modes"][1]["genuine_called_mpeg"]["mpeg_rate"], 0.0)

        table = tally.markdown_table(results)
        self.assertIn("| genuine, full band | 1/3/0 | 25% (5–70) | 0/4/0 | 0% (0–49) |", table)
        self.assertIn("| Opus 128 (opusenc) | 2/0/1 (1 not read) | 67% (21–94) |", table)
        self.assertIn("| **all decoded** (detection) | 6 of 7 |", table)


class TallyOfTraces(unittest.TestCase):
    def tally(self, scans):
        tracks = {mode: tally.read_track_records(io.StringIO(jsonl(records))) for mode, records in scans.items()}
        return tally.evaluate(tracks, CLASSES, expected_per_class=4)

    def test_traces_and_suspect_per_class(self):
        results = self.tally({0: SCAN_M0_TRACES})
        rows = {r["class"]: r for r in results["modes"][0]["classes"]}
        genuine, mp3, opus = rows["cd-full"], rows["mp3-cbr128"], rows["opus-128"]
        # Suspect: called MPEG or traces detected, counted once when both.
        self.assertEqual((genuine["traces_n"], genuine["traces_detected"], genuine["suspect"]), (4, 1, 2))
        self.assertEqual((mp3["traces_detected"], mp3["suspect"]), (3, 4))
        self.assertEqual((opus["traces_n"], opus["traces_detected"], opus["suspect"]), (3, 1, 3))
        self.assertEqual(genuine["traces_rate"], 0.25)
        self.assertEqual(mp3["suspect_rate"], 1.0)
        low, high = tally_base.wilson_interval(1, 3)
        self.assertEqual(opus["traces_rate_ci95"], [round(low, 4), round(high, 4)])
        self.assertEqual(mp3["traces_codecs"], {"aac": 1, "mp3": 2, "mp2": 0, "vorbis": 0, "opus": 0, "ac3": 0, "wma": 0})
        # Scores of every track with traces, found or not; the median of an even count is the mean of the middle two.
        self.assertEqual((genuine["traces_score_median"], genuine["traces_score_max"]), (2.0, 9.0))
        self.assertEqual((mp3["traces_score_median"], mp3["traces_score_max"]), (21.0, 40.0))
        self.assertEqual(results["traces_threshold"], 8.0)
        # The model's counts are those of the same scan without traces.
        plain = self.tally({0: SCAN_M0})["modes"][0]["classes"]
        for with_traces, without in zip(results["modes"][0]["classes"], plain):
            for key in ("mpeg", "cdda", "unknown", "no_verdict", "n", "mpeg_rate", "mpeg_rate_ci95"):
                self.assertEqual(with_traces[key], without[key], key)

        decoded = results["modes"][0]["decoded_traces"]
        self.assertEqual((decoded["traces_n"], decoded["traces_detected"], decoded["suspect"]), (7, 4, 7))
        self.assertEqual(decoded["traces_codecs"], {"aac": 1, "mp3": 3, "mp2": 0, "vorbis": 0, "opus": 0, "ac3": 0, "wma": 0})
        self.assertEqual(results["modes"][0]["genuine_traces"]["traces_rate"], 0.25)

        table = tally.markdown_table(results)
        self.assertIn("| Class | `-m0` called MPEG (95% CI) | traces detected (95% CI) | grid found AAC/MP3/MP2/Vorbis/Opus/AC-3/WMA | "
                      "trace score median / max (threshold 8) | suspect at `-m0` (95% CI) |", table)
        self.assertIn("| genuine, full band | 25% (5–70) | 25% (5–70) | 1/0/0/0/0/0/0 | 2.0 / 9.0 | 50% (15–85) |", table)
        self.assertIn("| MP3 CBR 128 (lame) | 100% (51–100) | 75% (30–95) | 1/2/0/0/0/0/0 | 21.0 / 40.0 | 100% (51–100) |",
                      table)
        self.assertIn("| **all decoded** (detection) | 86% (49–97) | 57% (25–84) | 1/3/0/0/0/0/0 | 8.5 / 40.0 | 100% (65–100) |",
                      table)
        self.assertNotIn("differs between the modes", table)

    def test_scans_without_traces_still_tally(self):
        # An older scanner at -m0; a mixed scan at -m8 where one class lost its traces
        # and one MP3 track has none.
        mixed = [dict(r) for r in SCAN_M0_TRACES]
        for r in mixed:
            if "/opus-128/" in r["path"] or r["path"].endswith("mp3-cbr128/04.wav"):
                r.pop("traces", None)
        results = self.tally({0: SCAN_M0, 8: mixed})
        old = {r["class"]: r for r in results["modes"][0]["classes"]}
        self.assertEqual(old["mp3-cbr128"]["mpeg"], 4)
        for key in ("traces_detected", "traces_rate", "traces_rate_ci95", "suspect", "suspect_rate",
                    "traces_score_median", "traces_codecs"):
            self.assertIsNone(old["mp3-cbr128"][key], key)
        self.assertIsNone(results["modes"][0]["decoded_traces"]["traces_rate"])
        table = tally.markdown_table(results)
        self.assertIn("| genuine, full band | 25% (5–70) | – | – | – | – |", table)
        self.assertIn("| **all genuine** (false positives) | 25% (5–70) | – | – | – | – |", table)

        rows = {r["class"]: r for r in results["modes"][1]["classes"]}
        self.assertEqual(rows["opus-128"]["traces_n"], 0)
        self.assertIsNone(rows["opus-128"]["suspect_rate"])
        self.assertEqual((rows["mp3-cbr128"]["traces_n"], rows["mp3-cbr128"]["traces_detected"]), (3, 2))
        self.assertEqual(results["modes"][1]["decoded_traces"]["traces_n"], 3)
        m8_table = tally.traces_table({"modes": results["modes"][1:]})
        self.assertIn("| MP3 CBR 128 (lame) | 100% (51–100) | 67% (21–94) of 3 with traces | 0/2/0/0/0/0/0 | 30.0 / 40.0 | "
                      "100% (44–100) of 3 with traces |", m8_table)

    def test_reports_tracks_whose_traces_differ_between_modes(self):
        flipped = [dict(r) for r in SCAN_M0_TRACES]
        flipped[2] = track("/c/corpus/cd-full/03.wav", "cdda", 100, not_found(7.9))
        results = self.tally({0: SCAN_M0_TRACES, 40: flipped})
        self.assertEqual(results["traces_differ_between_modes"], ["/c/corpus/cd-full/03.wav"])
        self.assertIn("differs between the modes' scans on 1 tracks", tally.markdown_table(results))
        self.assertEqual(self.tally({0: SCAN_M0_TRACES, 8: SCAN_M0_TRACES})["traces_differ_between_modes"], [])


# The assessment, per split. Four classes, one of each kind of target; three
# sources per split. Design: one genuine track assessed transcode (a false
# positive), MP3 all caught, Opus caught as suspect only, the dense AAC with
# one unreadable file. Held-out: clean genuine, one MP3 suspect but not
# transcode, one MP3 track damaged, Opus one genuine.
SPLIT_CLASSES = [
    {"name": "cd-full", "kind": "genuine", "label": "genuine, full band"},
    {"name": "mp3-cbr128", "kind": "decoded", "label": "MP3 CBR 128 (lame)"},
    {"name": "opus-128", "kind": "decoded", "label": "Opus 128 (opusenc)"},
    {"name": "dense-aac-256", "kind": "decoded-dense", "label": "dense mix, AAC 256"},
]
SPLITS = [{"name": "design", "sources": [1, 2, 3]}, {"name": "held-out", "sources": [1, 2, 3]}]
ASSESSED = {
    ("design", "cd-full"): ["genuine", "transcode", "undecided"],
    ("design", "mp3-cbr128"): ["transcode", "transcode", "transcode"],
    ("design", "opus-128"): ["suspect", "suspect", "genuine"],
    ("design", "dense-aac-256"): ["transcode", "transcode", "error"],
    ("held-out", "cd-full"): ["genuine", "suspect", "genuine"],
    ("held-out", "mp3-cbr128"): ["transcode", "suspect", "damaged"],
    ("held-out", "opus-128"): ["suspect", "genuine", "suspect"],
    ("held-out", "dense-aac-256"): ["transcode", "transcode", "transcode"],
}
VERDICT_OF = {"transcode": "cdda", "suspect": "mpeg", "genuine": "cdda", "undecided": "unknown",
              "damaged": "cdda", "error": "error"}


def assessed_scan(drop=()):
    """One scan of the split corpus; `drop` names (split, class, index) tracks that carry no assessment."""
    records = []
    for (split, cls), words in ASSESSED.items():
        for index, word in enumerate(words, start=1):
            record = track(f"/c/corpus/{split}/{cls}/{index:02d}.wav", VERDICT_OF[word])
            if (split, cls, index) not in drop:
                record = {"type": "track", "assessment": word, "reason": "why", **record}
            records.append(record)
    return records


class TallyOfAssessment(unittest.TestCase):
    def tally(self, scans):
        tracks = {mode: tally.read_track_records(io.StringIO(jsonl(records))) for mode, records in scans.items()}
        return assessment_tally.tally_assessment(tracks, SPLIT_CLASSES, SPLITS)

    def test_counts_and_targets_per_split(self):
        result = self.tally({0: assessed_scan()})
        design, held = result["modes"][0]["splits"]
        self.assertEqual((design["split"], held["split"]), ("design", "held-out"))
        rows = {r["class"]: r for r in design["classes"]}
        self.assertEqual(rows["cd-full"]["counts"], {"transcode": 1, "suspect": 0, "genuine": 1, "undecided": 1,
                                                     "damaged": 0, "error": 0, "lossy": 0, "none": 0})
        # Which targets judge which class: genuine; lossy and MP3/AAC/MP2/Vorbis; lossy only (Opus); a dense AAC is both.
        targets = lambda row: [(t["target"], t["hits"], t["n"], t["met"]) for t in row["targets"]]  # noqa: E731
        self.assertEqual(targets(rows["cd-full"]), [("genuine assessed transcode", 1, 3, False)])
        self.assertEqual(targets(rows["mp3-cbr128"]), [("lossy assessed transcode or suspect", 3, 3, True),
                                                       ("MP3/AAC/MP2/Vorbis assessed transcode", 3, 3, True)])
        self.assertEqual(targets(rows["opus-128"]), [("lossy assessed transcode or suspect", 2, 3, False)])
        # The unreadable track stays in the rate: it was not caught.
        self.assertEqual(targets(rows["dense-aac-256"])[1], ("MP3/AAC/MP2/Vorbis assessed transcode", 2, 3, False))
        low, high = tally_base.wilson_interval(2, 3)
        self.assertEqual(rows["dense-aac-256"]["targets"][1]["rate_ci95"], [round(low, 4), round(high, 4)])

        pooled = {p["classes"]: p for p in held["pooled"]}
        self.assertEqual((pooled["genuine assessed transcode"]["hits"], pooled["genuine assessed transcode"]["met"]),
                         (0, True))
        lossy = pooled["lossy assessed transcode or suspect"]
        self.assertEqual((lossy["hits"], lossy["n"], lossy["met"]), (7, 9, False))
        family = pooled["MP3/AAC/MP2/Vorbis assessed transcode"]
        self.assertEqual((family["hits"], family["n"]), (4, 6))

        table = assessment_tally.markdown(result)
        self.assertIn("| genuine, full band | transcode 0 | 1/0/1/1/0/0 | 1 of 3: 33% (6–79) | **not met** | "
                      "0/1/2/0/0/0 | 0 of 3: 0% (0–56) | met |", table)
        self.assertIn("| dense mix, AAC 256 | transcode or suspect ≥ 95% | 2/0/0/0/0/1 | 2 of 3: 67% (21–94) | "
                      "**not met** | 3/0/0/0/0/0 | 3 of 3: 100% (44–100) | met |", table)
        self.assertIn("| **all: lossy assessed transcode or suspect** | ≥ 95% | 9 tracks | 7 of 9: 78% (45–94) |",
                      table)

    def test_scans_without_the_assessment(self):
        # An older scanner at -m8 has no assessment at all; at -m0 two tracks lack one.
        old = [{k: v for k, v in r.items() if k not in ("assessment", "reason")} for r in assessed_scan()]
        result = self.tally({0: assessed_scan(drop={("design", "cd-full", 2), ("design", "opus-128", 1)}), 8: old})
        design = {r["class"]: r for r in result["modes"][0]["splits"][0]["classes"]}
        self.assertEqual(design["cd-full"]["counts"]["none"], 1)
        self.assertEqual(design["cd-full"]["targets"][0]["hits"], 0)
        self.assertEqual(design["cd-full"]["targets"][0]["n"], 2)
        self.assertEqual(design["opus-128"]["targets"][0]["hits"], 1)
        self.assertIn("| transcode 0 | 0/0/1/1/0/0 (1 none) | 0 of 2: 0% (0–66) | met |", assessment_tally.markdown(result))
        self.assertIsNone(result["modes"][1]["splits"])
        self.assertIn("`-m8`: the scan carries no assessment.", assessment_tally.markdown(result))
        # Counting "none" tracks, every class is still complete.
        assessment_tally.check_counts(result, {"design": 3, "held-out": 3})

    def test_corpus_without_splits(self):
        records = [r for r in assessed_scan() if "/design/" in r["path"]]
        tracks = {0: tally.read_track_records(io.StringIO(jsonl(records)))}
        result = assessment_tally.tally_assessment(tracks, SPLIT_CLASSES, [])
        (only,) = result["modes"][0]["splits"]
        self.assertIsNone(only["split"])
        self.assertEqual(only["classes"][1]["targets"][1]["hits"], 3)
        self.assertIn("all T/S/G/U/D/E", assessment_tally.markdown(result))

    def test_refusals(self):
        lost = assessed_scan()
        lost[0]["path"] = "/c/corpus/cd-full/01.wav"  # in a class but in no split folder
        with self.assertRaisesRegex(tally.TallyError, "lies in no corpus class and split"):
            self.tally({0: lost})
        with self.assertRaisesRegex(tally.TallyError, r"mode 0: class mp3-cbr128 of split held-out has 2 tracks, "
                                                      r"the corpus has 3"):
            short = [r for r in assessed_scan() if not r["path"].endswith("held-out/mp3-cbr128/02.wav")]
            assessment_tally.check_counts(self.tally({0: short}), {"design": 3, "held-out": 3})
        odd = assessed_scan()
        odd[4]["assessment"] = "fake"
        with self.assertRaisesRegex(tally.TallyError, r"<input>:5: unexpected assessment 'fake'"):
            self.tally({0: odd})


class CommandLine(unittest.TestCase):
    def run_tally(self, scans, sources=4, extra=()):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            manifest = {"seed": 1, "recipe": "test", "classes": CLASSES, "tools": {},
                        "sources": [{"source": i, "seconds": 30.0} for i in range(1, sources + 1)]}
            (tmp / "manifest.json").write_text(json.dumps(manifest))
            args = [sys.executable, str(EVAL_DIR / "tally.py"), "--manifest", str(tmp / "manifest.json"),
                    "--tool", "tonarium-scan", "--json", str(tmp / "results.json"), "--table", str(tmp / "table.md"),
                    *extra]
            for mode, text in scans.items():
                (tmp / f"m{mode}.jsonl").write_text(text)
                args += ["--mode", f"{mode}={tmp / f'm{mode}.jsonl'}"]
            completed = subprocess.run(args, capture_output=True, text=True)
            outputs = {}
            if completed.returncode == 0:
                outputs = {"json": json.loads((tmp / "results.json").read_text()),
                           "table": (tmp / "table.md").read_text()}
            return completed, outputs

    def test_writes_results_and_table(self):
        completed, outputs = self.run_tally({0: jsonl(SCAN_M0), 40: jsonl(SCAN_M8)}, extra=["--provisional"])
        self.assertEqual(completed.returncode, 0, completed.stderr)
        self.assertEqual(outputs["json"]["sources"], 4)
        self.assertEqual(outputs["json"]["seconds_of_audio_per_class"], 120.0)
        self.assertTrue(outputs["json"]["provisional"])
        self.assertEqual([m["mode"] for m in outputs["json"]["modes"]], [0, 40])
        self.assertTrue(outputs["table"].startswith("**Provisional:**"))
        self.assertIn("`-m40` called MPEG (95% CI)", outputs["table"])
        self.assertEqual(completed.stdout, outputs["table"])

    def test_writes_the_assessment_per_split(self):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = Path(tmp)
            manifest = {"seed": 1, "recipe": "test", "classes": SPLIT_CLASSES, "tools": {}, "splits": SPLITS,
                        "sources": [{"source": i, "split": s["name"], "seconds": 30.0}
                                    for s in SPLITS for i in s["sources"]]}
            (tmp / "manifest.json").write_text(json.dumps(manifest))
            (tmp / "m0.jsonl").write_text(jsonl(assessed_scan()))
            args = [sys.executable, str(EVAL_DIR / "tally.py"), "--manifest", str(tmp / "manifest.json"),
                    "--tool", "tonarium-scan", "--json", str(tmp / "results.json"), "--table", str(tmp / "table.md"),
                    "--mode", f"0={tmp / 'm0.jsonl'}", "--assessment-table", str(tmp / "assessment.md")]
            completed = subprocess.run(args, capture_output=True, text=True)
            self.assertEqual(completed.returncode, 0, completed.stderr)
            results = json.loads((tmp / "results.json").read_text())
            # The model's tally pools the splits: six tracks per class.
            self.assertEqual(results["modes"][0]["classes"][0]["n"], 6)
            self.assertEqual(results["splits"], SPLITS)
            self.assertEqual([s["split"] for s in results["assessment"]["modes"][0]["splits"]], ["design", "held-out"])
            self.assertIn("| Class | target | design T/S/G/U/D/E | design rate (95% CI) | design | held-out T/S/G/U/D/E",
                          (tmp / "assessment.md").read_text())

            (tmp / "m0.jsonl").write_text(jsonl(assessed_scan()[1:]))
            completed = subprocess.run(args, capture_output=True, text=True)
            self.assertEqual(completed.returncode, 1)
            self.assertIn("has 5 tracks, the corpus has 6", completed.stderr)

    def test_refuses_scans_it_cannot_trust(self):
        good = jsonl(SCAN_M0).splitlines(keepends=True)
        cases = [
            ("not JSON", "".join(good[:3]) + "{oops\n" + "".join(good[3:]), "m0.jsonl:4"),
            ("a track missing", "".join(good[1:]), "class cd-full has 3 tracks, the corpus has 4"),
            ("a track in no class", jsonl(SCAN_M0 + [track("/c/elsewhere/01.wav", "cdda", 100)]), "lies in no corpus class"),
            ("an unknown verdict", jsonl(SCAN_M0 + [track("/c/corpus/cd-full/05.wav", "maybe")]), "unexpected verdict"),
            ("traces without a decision", jsonl(SCAN_M0_TRACES[:4] + [track("/c/corpus/cd-full/05.wav", "cdda", 100,
                                                                            {"score": 3.0})]), "m0.jsonl:5"),
            ("a trace score that is not a number",
             jsonl([track("/c/corpus/cd-full/01.wav", "cdda", 100, {"detected": False, "score": "high"})]),
             "trace score 'high' is not a number"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                completed, _ = self.run_tally({0: text})
                self.assertEqual(completed.returncode, 1)
                self.assertIn(message, completed.stderr)


class FallbackVerdicts(unittest.TestCase):
    def test_reads_the_verdict_line_of_a_report(self):
        cases = [
            ("...\nThis track looks like MPEG with probability 94%\n", ("mpeg", 94)),
            ("This track looks like CDDA with probability 100%\n", ("cdda", 100)),
            ("Could not qualify the source of this track.\n", ("unknown", None)),
            ("", ("error", None)),
        ]
        for report, expected in cases:
            with self.subTest(report=report):
                self.assertEqual(tonarium_verdicts.verdict_of(report), expected)


if __name__ == "__main__":
    unittest.main(verbosity=2)
