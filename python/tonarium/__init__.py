"""Tell genuine CD audio from audio decoded from a lossy stream.

The records are those of ``tonarium-scan --format json``, made by the
scanner's own code, as :func:`json.loads` reads them: the same keys, the
same numbers, the same assessment. Beside a record's ``path``, the records'
escaped text (``Caf\\xE9.flac``), ``file`` is the name that opens the file,
as :func:`os.fsdecode` gives it. NumPy is needed only by :func:`analyse`.

    import tonarium
    record = tonarium.check("Album/01.flac")
    print(record["assessment"], record["reason"])
    for record in tonarium.scan(["~/Music"], jobs=2):
        if record["type"] == "track" and record["assessment"] == "transcode":
            print(record["path"])

Every call releases the GIL while it decodes and analyses, so threads
(concurrent.futures) check files at once; each thread keeps its own analysis
workspace (about 1.7 MB) from call to call.
"""

import json
import numbers
import os
import re

from . import _tonarium

__all__ = ["check", "analyse", "scan", "unescape", "TonariumError", "TrackError", "ScanError",
           "version", "__version__", "assessments", "exit_statuses"]

#: The scanner's version, "tonarium-scan 0.8".
version = _tonarium.version
#: The package's version, "0.8": the scanner's, as the installed package's metadata gives it.
__version__ = version.rpartition(" ")[2]

#: The assessments a track record can hold, the most urgent first:
#: ("transcode", "suspect", "damaged", "error", "undecided", "lossy", "genuine").
assessments = _tonarium.assessments
#: tonarium-scan's exit statuses by name: "clean" 0; the findings' bits
#: "transcode_found" 1, "unreadable" 2, "suspect_found" 4, which add up; the
#: run's failures "usage" 64, "no_memory" 71, "output_failed" 74, "interrupted" 130.
exit_statuses = _tonarium.exit_statuses

# Statuses of a scan run that are failures of the run, not findings.
_RUN_FAILURES = {
    exit_statuses["usage"]: "the scan could not start",
    exit_statuses["no_memory"]: "not enough memory for the analysis",
    exit_statuses["output_failed"]: "the records could not be written",
    exit_statuses["interrupted"]: "the scan was stopped",
}

# A WAV image for each kind of array the analysis takes: (format tag, dtype),
# little-endian as the format wants it.
_WAVE_FORMATS = {
    "int16": (1, "<i2"),
    "int32": (1, "<i4"),
    "float32": (3, "<f4"),
    "float64": (3, "<f8"),
}


class TonariumError(Exception):
    """Base class of the errors this package raises."""


class TrackError(TonariumError):
    """A track that could not be checked: it could not be opened or decoded.

    ``reason`` is the record's ``error`` text (``"cannot open: No such file or
    directory"``), ``path`` the path given, ``record`` the whole track record
    (assessment ``error``).
    """

    def __init__(self, path, reason, record):
        super().__init__(f"{path}: {reason}" if path else reason)
        self.path = path
        self.reason = reason
        self.record = record


class ScanError(TonariumError):
    """A scan run that failed as a whole; ``status`` is tonarium-scan's exit status."""

    def __init__(self, status):
        super().__init__(f"{_RUN_FAILURES.get(status, 'the scan failed')} (status {status})")
        self.status = status


# The most channels FFmpeg's decoders read.
_MAX_CHANNELS = 512

# The records' one escape of a path (a backslash, and \xNN for a byte that is
# not printable UTF-8), undone.
_ESCAPE = re.compile(rb"\\(\\|x[0-9A-F]{2})")


def _is_int(value):
    # Python and NumPy integers (numbers.Integral takes both), not bools.
    return isinstance(value, numbers.Integral) and not isinstance(value, bool)


def unescape(text):
    r"""The bytes of a path as a record writes it: ``"Caf\xE9.flac"`` gives ``b"Caf\xe9.flac"``."""
    return _ESCAPE.sub(lambda m: b"\\" if m[1] == b"\\" else bytes([int(m[1][1:], 16)]),
                       text.encode("utf-8"))


def _loaded(record):
    # A record as the scanner made it, and beside its escaped "path" the
    # "file" that opens: the same bytes in os.fsdecode's form.
    if "path" in record:
        path = record["path"]
        record["file"] = None if path is None else os.fsdecode(unescape(path))
    return record


def _mode(mode):
    if not _is_int(mode) or not 0 <= mode <= 40:
        raise ValueError(f"mode must be an integer from 0 to 40, not {mode!r}")
    return mode


def _path_bytes(path):
    # A NUL would end the name early for the system, so the path would name
    # another file (or, for a folder, the walk would list one folder forever):
    # refused as open() refuses it.
    name = os.fsencode(path)
    if b"\0" in name:
        raise ValueError("embedded null byte")
    return name


def _record(record, path):
    if record["verdict"] == "error":
        raise TrackError(path, record["error"], record)
    return record


def check(path, mode=8, traces=True):
    """Checks one audio file and returns its track record as a dict.

    The dict is the ``"type": "track"`` object ``tonarium-scan --format json``
    writes for the file given by name: ``assessment`` and ``reason``, the
    model's ``verdict``, ``percent`` and ``measurements``, the ``source``,
    ``traces``, ``content``, ``notes``... A lossy file is a record (assessment
    ``lossy``); a file read only in part is one too (``complete`` false,
    assessment ``damaged`` or ``transcode``).

    ``mode`` is the detect mode 0..40 (``-m``). ``traces=False`` skips the
    search for a codec's quantisation traces, most of the time a track takes:
    the record's ``traces`` is then ``None``, no track is assessed
    ``transcode`` from them, and the reason ends ``traces not searched``
    where it would say ``no codec trace``.

    Raises :class:`TrackError` when the file cannot be opened or decoded (the
    record's error text says why), :class:`IsADirectoryError` for a folder
    (use :func:`scan`), :class:`ValueError` for a mode out of range or a path
    holding a NUL byte (as :func:`open` does).
    """
    _mode(mode)
    name = _path_bytes(path)
    if os.path.isdir(name):
        raise IsADirectoryError(f"{os.fsdecode(name)}: a folder; check() takes one file, scan() takes folders")
    line = _tonarium.check_json(name, int(mode), bool(traces))
    return _record(_loaded(json.loads(line)), os.fsdecode(name))


def analyse(samples, sample_rate, mode=8, traces=True):
    """Judges samples in memory and returns a track record as :func:`check` does.

    ``samples`` is a NumPy array of shape (frames, channels), or (frames,) for
    one channel; an array of fewer rows than columns, and at most 512 rows,
    is taken as (channels, frames), the layout librosa and torchaudio give,
    since no track has fewer frames than channels. int16 samples are analysed as they are. int32, float32 and
    float64 samples are reduced to 16 bits exactly as the scanner reduces a
    WAV file of them (the top 16 bits of an integer, floats rounded to
    nearest and clamped), with the same note (``reduced from floating point
    to 16 bits``). The samples are handed to the scanner's decoder as the WAV
    file of that format, so the record is the one a check of such a file
    gives, except that ``path`` and ``album`` are ``None``; its ``source``
    names the WAV codec (``pcm_s16le``). The array is copied once.

    Raises :class:`TypeError` for another dtype, :class:`ValueError` for
    another shape, no channel, a sample rate below 1 Hz or above 2**32 - 1, or
    more samples than a WAV file holds (4 GiB), and :class:`TrackError` when
    the decoder cannot take them. NumPy is needed here only: the rest of the
    package works without it.
    """
    _mode(mode)
    try:
        import numpy
    except ImportError as missing:
        raise ImportError("tonarium.analyse needs NumPy (pip install numpy); "
                          "check() and scan() work without it") from missing
    array = numpy.asarray(samples)
    kind = array.dtype.name
    if kind not in _WAVE_FORMATS:
        raise TypeError(
            f"samples must be int16, int32, float32 or float64, not {array.dtype}")
    if array.ndim == 1:
        array = array.reshape(-1, 1)
    if array.ndim != 2:
        raise ValueError(
            f"samples must have the shape (frames, channels) or (frames,), not {array.shape}")
    rows, columns = array.shape
    if 0 < rows < columns and rows <= _MAX_CHANNELS:
        array = array.T
    elif array.shape[1] > _MAX_CHANNELS:
        raise ValueError(
            f"samples of shape {array.shape} would be {array.shape[1]} channels, more than the "
            f"decoder's {_MAX_CHANNELS}: give (frames, channels), transposing with samples.T")
    if not _is_int(sample_rate) or not 1 <= sample_rate < 2**32:
        raise ValueError(f"sample_rate must be an integer from 1 to 2**32 - 1 Hz, not {sample_rate!r}")
    tag, dtype = _WAVE_FORMATS[kind]
    array = numpy.ascontiguousarray(array, dtype=dtype)
    line = _tonarium.check_samples_json(array, tag, int(sample_rate), int(mode), bool(traces))
    record = _loaded(json.loads(line))
    record["path"] = None
    record["file"] = None
    record["album"] = None
    return _record(record, None)


def scan(paths, jobs=None, store=None, mode=8):
    """Scans files and folders as ``tonarium-scan --format json`` does; yields its records.

    ``paths`` is a list of files and folders (or one of them); folders are
    searched recursively, in sorted order, and the tracks of one folder form an
    album. The dicts come as the scanner writes them: an ``input_error`` per
    folder that could not be listed, a ``track`` per file, an ``album`` after
    each album's last track, and one ``summary`` at the end. ``jobs`` is the
    number of tracks analysed at once (default, and 0: the number of cores), ``mode``
    the detect mode 0..40.

    Findings are records, not errors: a file that cannot be read is a track
    record with assessment ``error``. The scan runs on its own threads and
    the records arrive as they are finished; leaving the loop early (or
    closing the generator) stops it, quietly.
    :class:`ScanError` is raised at the end when the run failed as a whole
    (not enough memory). Messages about the run (a file named twice) go to
    standard error, as the scanner's do.

    ``store`` is the results store to read and update, as
    ``tonarium-scan --store FILE`` does: the records of files unchanged since
    they were kept come from it (marked ``"cached": true``) and fresh ones are
    kept. ``True`` uses the scanner's default store
    ($XDG_CACHE_HOME/tonarium/results.sqlite); ``None``, the default, none.
    A store that cannot be opened raises :class:`ScanError` (status 74) with
    the reason on standard error. A path or store name holding a NUL byte
    raises :class:`ValueError`, as :func:`open` does.
    """
    _mode(mode)
    if store is True:
        store_name = b""
    elif store is None or store is False:
        store_name = None
    else:
        store_name = _path_bytes(store)
        if not store_name:
            raise ValueError("store must name a file, or be True for the default store")
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    names = [_path_bytes(p) for p in paths]
    if not names:
        raise ValueError("nothing to scan: give at least one file or folder")
    if jobs is None or (_is_int(jobs) and jobs == 0):
        jobs = os.cpu_count() or 1
    if not _is_int(jobs) or not 1 <= jobs <= 1024:
        raise ValueError(f"jobs must be an integer from 1 to 1024, not {jobs!r}")
    return _scan(names, int(jobs), int(mode), store_name)


def _scan(names, jobs, mode, store):
    run = _tonarium.ScanRun(names, jobs, mode, store)
    try:
        while (record := run.next()) is not None:
            yield _loaded(record)
    finally:
        # Left early, the run is stopped and ends as a stopped scan does;
        # after its last record, stopping it changes nothing.
        run.stop()
        status = run.wait()
    if status in _RUN_FAILURES:
        if status == exit_statuses["no_memory"]:
            raise MemoryError(_RUN_FAILURES[status])
        raise ScanError(status)
