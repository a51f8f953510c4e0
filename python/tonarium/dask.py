"""A scan spread over a Dask ``distributed`` cluster.

The client lists the collection as ``tonarium-scan`` does (the same files in
the same order, each file once) and makes one task per album: the tracks of
one folder are checked in order on one worker, which makes their track
records and concludes the album as the scanner does. The records come back
to the client in input order, and the summary is concluded there by the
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

From a shell, ``python -m tonarium.dask`` writes the JSON Lines of such a
scan (``--help`` says how).
"""

import argparse
import json
import os
import sys
import time

from . import _loaded, _mode, _path_bytes, _tonarium, exit_statuses

__all__ = ["scan", "albums_of", "main"]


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
    # Runs on a worker: the album's track records and its album record, and
    # what the summary counts of its tracks.
    return _tonarium.scan_album(inputs, mode, traces)


def scan(client, paths, mode=8, traces=True):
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
    errors, inputs, repeated = _tonarium.list_inputs(names)
    if repeated:
        noun = "path names" if repeated == 1 else "paths name"
        print(f"tonarium: {repeated} {noun} a file already listed; each file is checked once",
              file=sys.stderr)
    albums = albums_of(inputs)
    return _gather(client, errors, albums, len(inputs), int(mode), bool(traces))


def _gather(client, errors, albums, planned, mode, traces):
    for record in errors:
        yield _loaded(record)
    futures = client.map(_check_album, albums, mode=mode, traces=traces, pure=False)
    counts = []
    try:
        for future in futures:
            records, album_counts = future.result()
            future.release()
            counts.extend(album_counts)
            for record in records:
                yield _loaded(record)
    finally:
        # Left early or failed: the albums not yet checked are not wanted.
        client.cancel([f for f in futures if not f.done()])
    yield _loaded(_tonarium.summary(counts, len(albums), planned))


_USAGE = """Scans a collection on a Dask cluster and writes JSON Lines, as
tonarium-scan --format json does (the same records, in the same order).

    # on the scheduler host, then on every host that sees the music:
    dask scheduler
    dask worker tcp://scheduler:8786 --nworkers 2 --nthreads 1
    # anywhere that sees the music at the same path:
    python3 -m tonarium.dask --scheduler tcp://scheduler:8786 /archive/music > archive.jsonl

    # or on this machine alone, with two worker processes:
    python3 -m tonarium.dask --local 2 ~/Music > music.jsonl

The exit status is the scanner's: the sum of 1 (a transcode), 2 (a file that
could not be read in full, a folder that could not be listed) and 4 (a
suspect track). With --timing, standard error gets the seconds the cluster
took to start and the scan took.
"""


def status_of(records):
    """tonarium-scan's exit status for these records."""
    summary = records[-1]
    unreadable = summary["error"] > 0 or summary["incomplete"] > 0 or any(
        r["type"] == "input_error" for r in records)
    bits = exit_statuses
    return ((bits["transcode_found"] if summary["assessments"]["transcode"] else 0) |
            (bits["unreadable"] if unreadable else 0) |
            (bits["suspect_found"] if summary["assessments"]["suspect"] else 0))


def main(argv=None):
    """``python -m tonarium.dask``: the scan of the paths on a cluster, as JSON Lines."""
    parser = argparse.ArgumentParser(prog="python3 -m tonarium.dask",
                                     description=_USAGE.split("\n\n")[0],
                                     epilog=_USAGE.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running scheduler, tcp://host:8786")
    where.add_argument("--local", metavar="N", type=int,
                       help="start N worker processes of one thread each on this machine")
    parser.add_argument("-m", "--mode", type=int, default=8, help="detect mode 0..40 (default 8)")
    parser.add_argument("--timing", action="store_true", help="cluster start and scan seconds on stderr")
    parser.add_argument("paths", nargs="+", metavar="PATH")
    args = parser.parse_args(argv)
    try:
        import distributed
    except ImportError:
        parser.error("needs Dask's distributed (apt-get install python3-distributed, "
                     "or pip install distributed)")
    # The tasks must name this module as the workers import it, not __main__.
    from tonarium import dask as helper

    started = time.monotonic()
    if args.local:
        cluster = distributed.LocalCluster(n_workers=args.local, threads_per_worker=1,
                                           processes=True, dashboard_address=None)
        client = distributed.Client(cluster)
    else:
        cluster = None
        client = distributed.Client(args.scheduler)
    ready = time.monotonic()
    records = []
    try:
        for record in helper.scan(client, args.paths, mode=args.mode):
            # The JSON line as the scanner wrote it: without the package's "file".
            record.pop("file", None)
            records.append(record)
            print(json.dumps(record, separators=(",", ":"), ensure_ascii=False), flush=True)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    if args.timing:
        print(f"cluster {ready - started:.2f} s, scan {time.monotonic() - ready:.2f} s", file=sys.stderr)
    return status_of(records)


if __name__ == "__main__":
    sys.exit(main())
