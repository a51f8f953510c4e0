"""The module against the built tonarium-scan: the same records for the same
files, arrays judged as the files of the same samples, errors that say why,
and threads that change nothing."""

import concurrent.futures
import os

import numpy
import pytest

import tonarium
import tonarium.dask
from tonarium import _tonarium
from conftest import noise, scan_with, tracks_of, typed, write_float_wav, write_wav


@pytest.fixture(scope="session")
def scanned(scanner, collection):
    records, status = scan_with(scanner, "-j2", str(collection))
    return records, status


def test_scan_yields_the_scanners_records_in_its_order(scanned, collection):
    records, status = scanned
    # A transcode, a file that cannot be read: findings, not errors.
    assert status == 3
    assert list(tonarium.scan([collection], jobs=2)) == records
    assert list(tonarium.scan([collection], jobs=0)) == records  # one job per core
    assert [r["type"] for r in records].count("album") == 3


def test_the_records_have_the_types_and_order_json_gives(scanned, collection):
    # Keys in the order of the line, and each value of the kind json.loads makes of it.
    assert typed(list(tonarium.scan([collection], jobs=2))) == typed(scanned[0])


def test_check_gives_each_files_record_as_the_scanner_writes_it(scanner, scanned, collection):
    by_path = {r["path"]: r for r in scanned[0] if r["type"] == "track"}
    assessments = {}
    for path in tracks_of(collection):
        try:
            record = tonarium.check(path)
        except tonarium.TrackError as failure:
            record = failure.record
        assert record == by_path[path], path
        assessments[os.path.basename(path)] = record["assessment"]
    # The collection holds what it says it holds.
    assert assessments == {
        "01 genuine.wav": "genuine", "02 source.wav": "genuine", "03 genuine.flac": "genuine",
        "01 aac.flac": "transcode", "02 mp3.flac": "transcode", "03 lossy.mp3": "lossy",
        "01 short.wav": "undecided", "02 not audio.flac": "error", "03 deep.wav": "genuine",
        "04 48k.wav": assessments["04 48k.wav"]}


def test_check_takes_the_detect_mode_as_the_scanner_does(scanner, collection):
    path = str(collection / "B" / "02 mp3.flac")
    records, _ = scan_with(scanner, "-m8", path)
    assert tonarium.check(path, mode=8) == records[0]


def test_without_traces_the_record_has_none_and_the_model_is_unchanged(collection):
    path = str(collection / "B" / "01 aac.flac")
    full = tonarium.check(path)
    quick = tonarium.check(path, traces=False)
    assert quick["traces"] is None and full["traces"]["detected"]
    assert full["assessment"] == "transcode" and quick["assessment"] != "transcode"
    for key in ("verdict", "percent", "measurements", "content", "source"):
        assert quick[key] == full[key]
    genuine = tonarium.check(str(collection / "A" / "01 genuine.wav"), traces=False)
    assert genuine["reason"].endswith("traces not searched")


def without_place(record):
    return {k: v for k, v in record.items() if k not in ("path", "file", "album")}


@pytest.mark.parametrize("name, samples, write", [
    ("stereo int16", noise(1.5, seed=11), write_wav),
    ("mono int16 as one dimension", noise(1.5, channels=1, seed=12)[:, 0], write_wav),
    ("three channels", noise(1.5, channels=3, seed=13), write_wav),
    ("int32", noise(1.5, seed=14).astype("<i4") * 65536 + 321, write_wav),
    ("float32", noise(1.5, seed=15).astype("<f4") / 32768 * 1.01, write_float_wav),
    ("float64 beyond full scale", noise(1.5, seed=16).astype("<f8") / 16384, write_float_wav),
    ("no frames", numpy.zeros((0, 2), "<i2"), write_wav),
])
def test_an_array_gets_the_record_of_the_file_of_its_samples(tmp_path, name, samples, write):
    path = tmp_path / "samples.wav"
    write(path, samples if samples.ndim == 2 else samples.reshape(-1, 1))
    from_file = tonarium.check(str(path))
    from_array = tonarium.analyse(samples, 44100)
    assert from_array["path"] is None and from_array["album"] is None
    assert without_place(from_array) == without_place(from_file)


def test_an_array_in_another_byte_order_or_layout_is_the_same_samples():
    samples = noise(1, seed=21)
    expected = tonarium.analyse(samples, 44100, traces=False)
    assert tonarium.analyse(samples.astype(">i2"), 44100, traces=False) == expected
    assert tonarium.analyse(numpy.asfortranarray(samples), 44100, traces=False) == expected
    # Channels first, as librosa and torchaudio give them: fewer rows than columns.
    assert tonarium.analyse(samples.T, 44100, traces=False) == expected
    assert tonarium.analyse(numpy.ascontiguousarray(samples.T), 44100, traces=False) == expected


@pytest.mark.parametrize("call, error, words", [
    (lambda d: tonarium.check(str(d / "missing.flac")), tonarium.TrackError,
     "missing.flac: cannot open: No such file or directory"),
    (lambda d: tonarium.check(str(d)), IsADirectoryError, "check() takes one file"),
    (lambda d: tonarium.check(str(d / "garbage.flac")), tonarium.TrackError, "garbage.flac: "),
    (lambda d: tonarium.check(str(d / "garbage.flac"), mode=41), ValueError, "mode must be"),
    (lambda d: tonarium.analyse(numpy.zeros((10, 2), numpy.uint8), 44100), TypeError,
     "must be int16, int32, float32 or float64, not uint8"),
    (lambda d: tonarium.analyse(numpy.zeros((10, 2, 2), numpy.int16), 44100), ValueError,
     "shape (frames, channels) or (frames,), not (10, 2, 2)"),
    (lambda d: tonarium.analyse(numpy.zeros((10, 0), numpy.int16), 44100), ValueError,
     "no channel"),
    (lambda d: tonarium.analyse(numpy.zeros((10, 2), numpy.int16), 0), ValueError,
     "sample_rate must be"),
    (lambda d: tonarium.analyse(numpy.zeros((10, 2), numpy.int16), 44100.0), ValueError,
     "sample_rate must be"),
    (lambda d: tonarium.analyse(numpy.zeros((600, 600), numpy.int16), 44100), ValueError,
     "would be 600 channels, more than the decoder's 512: give (frames, channels), "
     "transposing with samples.T"),
    (lambda d: tonarium.analyse(numpy.zeros((600, 513), numpy.int16), 44100), ValueError,
     "would be 513 channels"),
    (lambda d: tonarium.scan([str(d)], store=b""), ValueError, "store must name a file"),
    (lambda d: tonarium.scan([]), ValueError, "nothing to scan"),
    (lambda d: tonarium.scan([str(d)], jobs=-1), ValueError, "jobs must be"),
    # A NUL ends the name early for the system: "d\0x" would be d, listed
    # again at every level of the walk. Refused at every entry, as open() does.
    (lambda d: tonarium.scan(os.fsencode(d) + b"\0x"), ValueError, "embedded null byte"),
    (lambda d: tonarium.scan([str(d), f"{d}\0x"]), ValueError, "embedded null byte"),
    (lambda d: tonarium.scan([str(d)], store=f"{d}/s\0x"), ValueError, "embedded null byte"),
    (lambda d: tonarium.check(f"{d}/garbage.flac\0x"), ValueError, "embedded null byte"),
    (lambda d: tonarium.dask.scan(None, [f"{d}\0"]), ValueError, "embedded null byte"),
    (lambda d: _tonarium.check_json(os.fsencode(d) + b"\0x", 0, True), ValueError,
     "embedded null byte"),
    (lambda d: _tonarium.list_inputs([os.fsencode(d) + b"\0x"]), ValueError, "embedded null byte"),
    (lambda d: _tonarium.scan_album([(f"{d}/a\0.flac", str(d), "a", "", None)], 0, True), ValueError,
     "embedded null byte"),
    (lambda d: _tonarium.ScanRun([os.fsencode(d) + b"\0x"], 1, 0, None), ValueError,
     "embedded null byte"),
])
def test_bad_input_is_an_exception_that_says_why(tmp_path, call, error, words):
    (tmp_path / "garbage.flac").write_bytes(b"\x00" * 4096)
    with pytest.raises(error) as raised:
        call(tmp_path)
    assert words in str(raised.value)


def test_a_float_list_is_float64_samples():
    # Not refused: a list of floats is float64 and reduced as a float WAV is.
    record = tonarium.analyse([[0.5, -0.5]] * 20000, 44100, traces=False)
    assert "reduced from floating point to 16 bits" in record["notes"]


def test_a_track_error_carries_the_record(tmp_path):
    path = tmp_path / "garbage.flac"
    path.write_bytes(b"\x00" * 4096)
    with pytest.raises(tonarium.TrackError) as raised:
        tonarium.check(str(path))
    failure = raised.value
    assert failure.record["assessment"] == "error" and failure.reason == failure.record["error"]
    assert failure.path == str(path)


def test_threads_check_at_once_with_the_same_results(scanned, collection):
    by_path = {r["path"]: r for r in scanned[0] if r["type"] == "track"}
    paths = [p for p in tracks_of(collection) if not p.endswith("not audio.flac")]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(tonarium.check, paths))
    assert together == [by_path[p] for p in paths]
    arrays = [noise(1, seed=s) for s in range(4)]
    alone = [tonarium.analyse(a, 44100) for a in arrays]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(lambda a: tonarium.analyse(a, 44100), arrays)) == alone


def test_a_scan_left_early_stops_quietly_and_the_next_runs_whole(collection, capfd):
    records = tonarium.scan([collection], jobs=2)
    first = next(records)
    records.close()
    assert first["type"] == "track"
    for record in tonarium.scan([collection], jobs=1):
        break
    # Nothing on standard error: no write error, no note of the interruption.
    assert capfd.readouterr().err == ""
    again = list(tonarium.scan([collection / "A"], jobs=1))
    assert [r["type"] for r in again] == ["track"] * 3 + ["album", "summary"]
    assert again[-1]["interrupted"] is False


def test_a_folder_that_cannot_be_listed_is_an_input_error_record(scanner, tmp_path):
    if os.geteuid() == 0:
        pytest.skip("root lists every folder")
    locked = tmp_path / "locked"
    locked.mkdir()
    locked.chmod(0)
    try:
        assert list(tonarium.scan([tmp_path])) == scan_with(scanner, str(tmp_path))[0]
    finally:
        locked.chmod(0o755)


def test_a_store_gives_back_the_records_it_kept(scanned, collection, tmp_path):
    store = tmp_path / "results.sqlite"
    first = list(tonarium.scan([collection], jobs=2, store=store))
    again = list(tonarium.scan([collection], jobs=2, store=store))
    assert first == scanned[0]
    # Every file that could be opened comes back from the store, as it was.
    assert [r.get("cached", False) for r in again if r["type"] == "track"] == [
        r["verdict"] != "error" for r in first if r["type"] == "track"]
    assert [{k: v for k, v in r.items() if k != "cached"} for r in again] == first


def test_a_name_that_is_not_utf8_opens_from_its_record(tmp_path):
    # Latin-1 "Café" and a backslash: the record's path is escaped text, its
    # "file" the name that opens, in os.fsdecode's form.
    name = os.fsencode(tmp_path) + b"/Caf\xe9 \\ 01.wav"
    write_wav(os.fsdecode(name), noise(1, seed=31))
    records = list(tonarium.scan([tmp_path], jobs=1))
    track = records[0]
    assert track["path"] == os.fsdecode(os.fsencode(tmp_path)) + "/Caf\\xE9 \\\\ 01.wav"
    assert tonarium.unescape(track["path"]) == name
    assert os.fsencode(track["file"]) == name
    with open(track["file"], "rb") as opened:
        assert opened.read(4) == b"RIFF"
    assert tonarium.check(track["file"], traces=False)["file"] == track["file"]
    assert tonarium.check(name, traces=False)["path"] == track["path"]


def test_the_version_is_the_scanners(scanner):
    import subprocess
    printed = subprocess.run([scanner, "--version"], capture_output=True, text=True).stdout
    assert tonarium.version == printed.strip()
    assert tonarium.__version__ == printed.split()[-1]
    if os.environ.get("TONARIUM_PACKAGE_INSTALLED"):
        # Tested as installed by pip: the package of this interpreter's
        # environment, whose metadata gives the same version.
        import sys
        from importlib import metadata
        assert tonarium.__file__.startswith(sys.prefix + os.sep)
        assert metadata.version("tonarium") == tonarium.__version__


def test_the_assessments_and_statuses_are_the_scanners(scanner, scanned):
    import subprocess
    records, status = scanned
    # Most urgent first, as the scanner counts them in its summary.
    assert list(tonarium.assessments) == list(records[-1]["assessments"])
    statuses = tonarium.exit_statuses
    assert status == statuses["transcode_found"] | statuses["unreadable"]
    assert subprocess.run([scanner, "--no-such-option"], capture_output=True).returncode == \
        statuses["usage"]


@pytest.mark.parametrize("module", [tonarium, tonarium.dask])
def test_the_stubs_name_what_the_module_has(module):
    # Every public name is in the stubs, every stubbed function takes the
    # parameters, with the defaults, that the function itself takes.
    import ast
    import inspect
    with open(module.__file__[:-3] + ".pyi", encoding="utf-8") as stub_file:
        stub = ast.parse(stub_file.read())
    stubbed = {}
    for node in stub.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            stubbed[node.name] = node
        elif isinstance(node, ast.AnnAssign):
            stubbed[node.target.id] = node
    assert set(module.__all__) <= set(stubbed)
    for name, node in stubbed.items():
        if isinstance(node, ast.FunctionDef):
            parameters = inspect.signature(getattr(module, name)).parameters
            required = len(node.args.args) - len(node.args.defaults)
            defaults = ["required"] * required + [ast.literal_eval(d) for d in node.args.defaults]
            assert [(a.arg, d) for a, d in zip(node.args.args, defaults)] == [
                (p.name, "required" if p.default is inspect.Parameter.empty else p.default)
                for p in parameters.values()], name
