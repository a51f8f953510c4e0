"""The beets plugin in a real beets library: generated FLAC albums with a
planted transcode, imported with `beet import -A`, checked, queried."""

import json
import os
import shutil
import subprocess
import sys

import pytest

from conftest import to_flac

if shutil.which("beet") is None:
    pytest.skip("needs beets (beet)", allow_module_level=True)


def config(root, auto):
    return f"""directory: {root}/library
library: {root}/beets/library.db
plugins: tonarium
import:
    copy: no
    write: no
    autotag: no
    quiet: yes
tonarium:
    auto: {"yes" if auto else "no"}
    jobs: 2
"""


@pytest.fixture
def library(tmp_path, collection):
    """Two FLAC albums; the second's first track decoded from AAC 256 kbit/s."""
    music = tmp_path / "music"
    for album in ("One", "Two"):
        (music / album).mkdir(parents=True)
    to_flac(collection / "A" / "01 genuine.wav", music / "One" / "01.flac")
    to_flac(collection / "A" / "02 source.wav", music / "One" / "02.flac")
    shutil.copy(collection / "B" / "01 aac.flac", music / "Two" / "01.flac")
    to_flac(collection / "A" / "02 source.wav", music / "Two" / "02.flac")
    (tmp_path / "beets").mkdir()
    return tmp_path


def beet(root, *args, auto=False):
    (root / "beets" / "config.yaml").write_text(config(root, auto))
    env = dict(os.environ, BEETSDIR=str(root / "beets"), PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run(["beet", *args], env=env, capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


def test_checks_stores_and_answers_queries(library):
    beet(library, "import", "-A", str(library / "music"))
    checked = beet(library, "tonarium")
    assert len(checked) == 4
    assert beet(library, "ls", "-f", "$tonarium", "tonarium:transcode") == ["transcode"]
    assert beet(library, "ls", "-f", "$path", "tonarium:transcode") == [
        str(library / "music" / "Two" / "01.flac")]
    assert sorted(beet(library, "ls", "-f", "$tonarium $tonarium_codec $tonarium_verdict")) == [
        "genuine none cdda"] * 3 + ["transcode aac cdda"]
    assert beet(library, "ls", "-f", "$tonarium_reason", "tonarium:transcode") == [
        "aac, high bitrate, grid at 0"]
    # Album queries read the album's own attributes: its most urgent assessment.
    assert beet(library, "ls", "-a", "-f", "$tonarium $tonarium_transcodes",
                "tonarium:transcode") == ["transcode 1"]
    assert beet(library, "ls", "-a", "-f", "$tonarium", "tonarium:genuine") == ["genuine"]
    # Current results are kept; -f checks again; a changed file is checked again.
    assert beet(library, "tonarium") == []
    assert len(beet(library, "tonarium", "-f", "tonarium:genuine")) == 3
    os.utime(library / "music" / "One" / "01.flac", ns=(0, 0))
    again = beet(library, "tonarium")
    assert len(again) == 1 and again[0].endswith("One/01.flac")


def test_checks_on_import_when_auto(library):
    beet(library, "import", "-A", str(library / "music"), auto=True)
    assert beet(library, "ls", "-f", "$path", "tonarium:transcode", auto=True) == [
        str(library / "music" / "Two" / "01.flac")]
    assert beet(library, "tonarium", auto=True) == []


def test_an_item_whose_path_holds_a_nul_is_an_error_not_the_end_of_the_run():
    # beets keeps paths as bytes; one with a NUL names no file the system can
    # open, and the module refuses it, as open() does: that item is an error.
    # Run where beet runs, which finds beets beside its own script.
    code = """if True:
        import json, sys
        sys.path.insert(0, sys.argv[1])
        from beetsplug.tonarium import check_item, stamp_of
        path = b"/music/a\\0.flac"
        print(json.dumps([stamp_of(path, 0, True), check_item(path, 0, True)]))
    """
    beets_dir = os.path.dirname(os.path.realpath(shutil.which("beet")))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([sys.executable, "-c", code, beets_dir], env=env, capture_output=True,
                          text=True, check=False)
    assert done.returncode == 0, done.stderr
    stamp, fields = json.loads(done.stdout)
    assert stamp is None
    assert fields == {"tonarium": "error", "tonarium_reason": "embedded null byte",
                      "tonarium_codec": "none", "tonarium_verdict": "error"}
