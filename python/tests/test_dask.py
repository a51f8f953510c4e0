"""The Dask helper on a local cluster of two workers against tonarium-scan."""

import numpy
import pytest

import tonarium.dask
from conftest import noise, scan_with, to_flac, typed, write_wav

distributed = pytest.importorskip("distributed")


@pytest.fixture(scope="module")
def client():
    # Threads, not processes: the workers start in a fraction of the time,
    # and the analysis releases the GIL, so two of them check two albums at once.
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            yield client


def test_the_cluster_gives_the_scanners_records_in_its_order(client, scanner, collection):
    expected, _ = scan_with(scanner, "-j2", str(collection))
    # Albums are concluded on one worker each, the summary from all tracks in order.
    assert list(tonarium.dask.scan(client, [str(collection)])) == expected


def test_the_clusters_records_have_the_types_json_gives(client, scanner, collection):
    expected, _ = scan_with(scanner, "-j2", str(collection))
    assert typed(list(tonarium.dask.scan(client, [str(collection)]))) == typed(expected)


def test_the_cluster_lists_paths_as_the_scanner_does(client, scanner, collection):
    # A file given by name, a folder, the same file again, a path that does not exist.
    paths = [str(collection / "B" / "02 mp3.flac"), str(collection / "A"),
             str(collection / "A" / "01 genuine.wav"), str(collection / "missing.flac")]
    expected, _ = scan_with(scanner, "-m8", *paths)
    assert list(tonarium.dask.scan(client, paths, mode=8)) == expected
    assert [r["type"] for r in expected].count("album") == 3


def test_a_scan_left_early_cancels_quietly(client, collection, capfd):
    for record in tonarium.dask.scan(client, [str(collection)]):
        break
    assert record["type"] == "track"
    assert capfd.readouterr().err == ""
    # The cluster is free for the next scan.
    assert list(tonarium.dask.scan(client, [str(collection / "A")]))[-1]["tracks"] == 3


@pytest.fixture(scope="module")
def cued(tmp_path_factory):
    """Albums as cue sheets give them: an image of three tracks after a
    second of silence, a file per track under one cue of several files (one
    of them gone), and a two-disc album."""
    root = tmp_path_factory.mktemp("cued")
    for folder in ("image", "per track", "two discs/CD1", "two discs/CD2"):
        (root / folder).mkdir(parents=True)
    tracks = [noise(1, seed=10 + n) for n in range(3)]
    write_wav(root / "image" / "image.wav", numpy.concatenate([numpy.zeros_like(tracks[0])] + tracks))
    to_flac(root / "image" / "image.wav", root / "image" / "image.flac")
    (root / "image" / "image.wav").unlink()
    (root / "image" / "image.cue").write_text(
        'FILE "image.wav" WAVE\n' + "".join(
            f'  TRACK 0{n} AUDIO\n    TITLE "Song {n}"\n    INDEX 01 00:0{n}:00\n' for n in (1, 2, 3)))
    write_wav(root / "per track" / "a.wav", tracks[0])
    write_wav(root / "per track" / "b.wav", tracks[1])
    (root / "per track" / "album.cue").write_text(
        'FILE "b.wav" WAVE\n  TRACK 01 AUDIO\n    TITLE "Bee"\n    INDEX 01 00:00:00\n'
        'FILE "a.wav" WAVE\n  TRACK 02 AUDIO\n    TITLE "Ay"\n    INDEX 01 00:00:00\n'
        'FILE "c.wav" WAVE\n  TRACK 03 AUDIO\n    TITLE "Sea"\n    INDEX 01 00:00:00\n')
    write_wav(root / "two discs" / "CD1" / "01.wav", tracks[2])
    write_wav(root / "two discs" / "CD2" / "01.wav", noise(1, seed=20))
    return root


def test_the_cluster_reads_cue_sheets_as_the_scanner_does(client, scanner, cued):
    expected, status = scan_with(scanner, "-j2", str(cued))
    assert status == 2  # the file the cue names that is gone
    assert list(tonarium.dask.scan(client, [str(cued)])) == expected
    # The image's own record counts its three tracks, not the silence before
    # them; the summary counts each track once, not the image's own record.
    image = [r for r in expected if r.get("path") == str(cued / "image" / "image.flac")]
    assert [r["image_track"] and r["image_track"]["number"] for r in image] == [None, 1, 2, 3]
    assert image[0]["image_tracks"] == 3
    assert expected[-1]["tracks"] == 3 + 3 + 2
    # The cue of several files orders and names its folder's files.
    listed = [(r["path"].rsplit("/", 1)[1], r["image_track"]["title"], r["assessment"])
              for r in expected if r["type"] == "track" and "per track" in r["path"]]
    assert listed == [("b.wav", "Bee", "genuine"), ("a.wav", "Ay", "genuine"),
                      ("c.wav", "Sea", "error")]
