#!/usr/bin/python3
"""Scans a collection on a Dask cluster and writes JSON Lines, as
tonarium-scan --format json does (the same records, in the same order).

    # on the scheduler host, then on every host that sees the music:
    dask scheduler
    dask worker tcp://scheduler:8786 --nworkers 2 --nthreads 1
    # anywhere that sees the music at the same path:
    examples/dask_scan.py --scheduler tcp://scheduler:8786 /archive/music > archive.jsonl

    # or on this machine alone, with two worker processes:
    examples/dask_scan.py --local 2 ~/Music > music.jsonl

The exit status is the scanner's: the sum of 1 (a transcode), 2 (a file that
could not be read in full, a folder that could not be listed) and 4 (a
suspect track). With --timing, standard error gets the seconds the cluster
took to start and the scan took.
"""

import argparse
import json
import sys
import time

import distributed

import tonarium.dask


def status_of(records):
    """tonarium-scan's exit status for these records."""
    summary = records[-1]
    unreadable = summary["error"] > 0 or summary["incomplete"] > 0 or any(
        r["type"] == "input_error" for r in records)
    return ((1 if summary["assessments"]["transcode"] else 0) | (2 if unreadable else 0) |
            (4 if summary["assessments"]["suspect"] else 0))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", metavar="ADDRESS", help="a running scheduler, tcp://host:8786")
    where.add_argument("--local", metavar="N", type=int,
                       help="start N worker processes of one thread each on this machine")
    parser.add_argument("-m", "--mode", type=int, default=0, help="detect mode 0..40")
    parser.add_argument("--timing", action="store_true", help="cluster start and scan seconds on stderr")
    parser.add_argument("paths", nargs="+", metavar="PATH")
    args = parser.parse_args()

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
        for record in tonarium.dask.scan(client, args.paths, mode=args.mode):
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
