# Type stubs of the tonarium package. A record is the JSON object
# tonarium-scan --format json writes, read with json.loads, with "file" beside
# "path": the name that opens the file (os.fsdecode's form), or None.
import os
from collections.abc import Iterable, Iterator
from typing import Any

import numpy.typing  # only analyse() needs NumPy

Record = dict[str, Any]
StrPath = str | bytes | os.PathLike[str] | os.PathLike[bytes]

version: str
__version__: str
assessments: tuple[str, ...]
exit_statuses: dict[str, int]

def unescape(text: str) -> bytes: ...

class TonariumError(Exception): ...

class TrackError(TonariumError):
    path: str | None
    reason: str
    record: Record
    def __init__(self, path: str | None, reason: str, record: Record) -> None: ...

class ScanError(TonariumError):
    status: int
    def __init__(self, status: int) -> None: ...

def check(path: StrPath, mode: int = 8, traces: bool = True) -> Record: ...
def analyse(
    samples: numpy.typing.ArrayLike, sample_rate: int, mode: int = 8, traces: bool = True
) -> Record: ...
def scan(
    paths: StrPath | Iterable[StrPath],
    jobs: int | None = None,
    store: StrPath | bool | None = None,
    mode: int = 8,
) -> Iterator[Record]: ...
