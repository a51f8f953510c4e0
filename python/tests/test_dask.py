"""The Dask helper on a local cluster of two workers against tonarium-scan."""

import pytest

import tonarium.dask
from conftest import scan_with, typed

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
