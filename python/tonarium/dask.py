"""A scan spread over a Dask ``distributed`` cluster.

The client lists the collection as ``tonarium-scan`` does (the same files in
the same order, each file once) and makes one task per album: the tracks of
one folder are checked in order on one worker, by the scanner's own reporter,
which writes their track records and concludes the album. The records come
back to the client in input order, and the summary is concluded there by the
scanner's tally from what each task returns beside its records (the tracks'
verdicts, assessments and class factors, in order), so every record, the
summary included, is the one ``tonarium-scan --format json`` writes for the
same paths.

Every worker needs this package installed and the files at the same paths
as the client sees them (a shared mount). Each worker thread keeps one
analysis workspace from task to task; start the workers with one thread
each (``dask worker --nthreads 1 --nworkers N``), as a thread per core is all
the analysis can use.

    from distributed import Client
    import tonarium.dask
    with Client("scheduler:8786") as client:
        for record in tonarium.dask.scan(client, ["/archive/music"]):
            ...
"""

import os
import sys

from . import _loaded, _mode, _path_bytes, _tonarium

__all__ = ["scan", "albums_of"]


def albums_of(inputs):
    """Cuts the listed inputs into albums: runs of consecutive tracks of one folder."""
    albums = []
    for entry in inputs:
        if albums and albums[-1][-1][1] == entry[1]:
            albums[-1].append(entry)
        else:
            albums.append([entry])
    return albums


def _check_album(inputs, mode, traces):
    # Runs on a worker: the album's track lines and its album line, and the
    # tally entries of its tracks.
    return _tonarium.scan_album(inputs, mode, traces)


def scan(client, paths, mode=0, traces=True):
    """Scans files and folders on the cluster behind ``client``; yields the records.

    The records are those of :func:`tonarium.scan` (and of
    ``tonarium-scan --format json``) for the same ``paths``, in the same
    order: ``input_error`` records first, then each album's ``track`` records
    and its ``album`` record, then the ``summary``. They arrive as the
    albums in order are finished; the albums are checked in any order across
    the workers. ``mode`` is the detect mode 0..40; ``traces=False`` skips the
    trace search as in :func:`tonarium.check`.

    Nothing is written to a results store: the records are gathered here,
    and whatever keeps them runs beside the client.
    """
    _mode(mode)
    if isinstance(paths, (str, bytes, os.PathLike)):
        paths = [paths]
    names = [_path_bytes(p) for p in paths]
    if not names:
        raise ValueError("nothing to scan: give at least one file or folder")
    error_lines, inputs, repeated = _tonarium.list_inputs(names)
    if repeated:
        noun = "path names" if repeated == 1 else "paths name"
        print(f"tonarium: {repeated} {noun} a file already listed; each file is checked once",
              file=sys.stderr)
    albums = albums_of(inputs)
    return _gather(client, error_lines, albums, len(inputs), int(mode), bool(traces))


def _gather(client, error_lines, albums, planned, mode, traces):
    for line in error_lines:
        yield _loaded(line)
    futures = client.map(_check_album, albums, mode=mode, traces=traces, pure=False)
    entries = []
    try:
        for future in futures:
            lines, album_entries = future.result()
            future.release()
            entries.extend(album_entries)
            for line in lines:
                yield _loaded(line)
    finally:
        # Left early or failed: the albums not yet checked are not wanted.
        client.cancel([f for f in futures if not f.done()])
    yield _loaded(_tonarium.summary_json(entries, len(albums), planned))
