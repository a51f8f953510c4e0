#!/usr/bin/python3
"""Scans a collection on a Dask cluster and writes JSON Lines, as
tonarium-scan --format json does: `python3 -m tonarium.dask`, which the
installed package gives (--help says how).

    examples/dask_scan.py --scheduler tcp://scheduler:8786 /archive/music > archive.jsonl
    examples/dask_scan.py --local 2 ~/Music > music.jsonl
"""

import sys

from tonarium.dask import main

if __name__ == "__main__":
    sys.exit(main())
