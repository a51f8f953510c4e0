from collections.abc import Iterable, Iterator

from distributed import Client

from . import Record, StrPath

def albums_of(inputs: list[tuple[bytes, bytes, bytes, str]]) -> list[list[tuple[bytes, bytes, bytes, str]]]: ...
def scan(
    client: Client, paths: StrPath | Iterable[StrPath], mode: int = 0, traces: bool = True
) -> Iterator[Record]: ...
