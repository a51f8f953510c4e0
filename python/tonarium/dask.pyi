from collections.abc import Iterable, Iterator

from distributed import Client

from . import Record, StrPath

# (cue, track number, title, performer, start, length, image_tracks,
# hidden_frames, trace_excerpts, cue_note), or None for a file no cue names.
_CuePart = tuple[bytes, int, str, str, int, int, int, int, int, str] | None
_Input = tuple[bytes, bytes, bytes, str, _CuePart]

def albums_of(inputs: list[_Input]) -> list[list[_Input]]: ...
def scan(
    client: Client, paths: StrPath | Iterable[StrPath], mode: int = 8, traces: bool = True
) -> Iterator[Record]: ...
def status_of(records: list[Record]) -> int: ...
def main(argv: list[str] | None = None) -> int: ...
