"""The beets plugin in a real beets library, run in this process as beets'
own tests run their commands (beets.ui._raw_main on a fresh configuration):
generated FLAC albums with a planted transcode, imported, checked, queried.
A deprecation warning raised on the plugin's behalf is an error, so an API
that beets is about to drop fails here first."""

import importlib.util
import io
import os
import shutil
import subprocess
import sys
import warnings

import pytest

# Debian keeps beets beside its beet script, off sys.path.
if shutil.which("beet"):
    sys.path.append(os.path.dirname(os.path.realpath(shutil.which("beet"))))
beets = pytest.importorskip("beets")
import beets.plugins  # noqa: E402
import beets.ui  # noqa: E402
import beetsplug  # noqa: E402

import tonarium  # noqa: E402

SOURCE_PLUGIN = os.path.join(os.path.dirname(__file__), "..", "..", "beetsplug")


def tagged_flac(wav, out, title):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", str(wav), "-c:a", "flac",
                    "-metadata", f"title={title}", "-metadata", "artist=Someone",
                    "-metadata", f"album={out.parent.name}", str(out)], check=True)


@pytest.fixture
def library(tmp_path, collection):
    """Two FLAC albums; the second's first track decoded from AAC 256 kbit/s."""
    music = tmp_path / "music"
    for album in ("One", "Two"):
        (music / album).mkdir(parents=True)
    tagged_flac(collection / "A" / "01 genuine.wav", music / "One" / "01.flac", "First")
    tagged_flac(collection / "A" / "02 source.wav", music / "One" / "02.flac", "Second")
    tagged_flac(collection / "B" / "01 aac.flac", music / "Two" / "01.flac", "Third")
    tagged_flac(collection / "A" / "02 source.wav", music / "Two" / "02.flac", "Fourth")
    (tmp_path / "beets").mkdir()
    return tmp_path


@pytest.fixture
def beet(library, monkeypatch, capsys):
    """Runs a beet command line here and returns what it printed, line by line."""
    def run(*args, auto=False, prompt=True, quiet=True, autotag=False, pluginpath=None, answers=""):
        # Candidates are looked up at a port that refuses at once: no network.
        settings = [f"directory: {library}/library", f"library: {library}/beets/library.db",
                    "plugins: tonarium", "format_item: $artist - $album - $title",
                    "musicbrainz:", "    host: 127.0.0.1:9",
                    "threaded: no", "import:", "    copy: no", "    write: no",
                    f"    autotag: {'yes' if autotag else 'no'}",
                    f"    quiet: {'yes' if quiet else 'no'}", "tonarium:",
                    f"    auto: {'yes' if auto else 'no'}", f"    prompt: {'yes' if prompt else 'no'}",
                    "    jobs: 2"]
        if pluginpath:
            settings.append(f"pluginpath: [{pluginpath}]")
        (library / "beets" / "config.yaml").write_text("\n".join(settings) + "\n")
        monkeypatch.setenv("BEETSDIR", str(library / "beets"))
        # Each run starts as a new beet process would: a fresh configuration,
        # no plugin loaded yet, beets' additions to the search paths undone.
        beets.config.clear()
        beets.config._materialized = False
        for plugin_class in beets.plugins._classes:
            plugin_class.listeners = plugin_class._raw_listeners = None
        beets.plugins._classes.clear()
        beets.plugins._instances.clear()
        sys.modules.pop("beetsplug.tonarium", None)
        monkeypatch.setattr(sys, "path", list(sys.path))
        monkeypatch.setattr(beetsplug, "__path__", list(beetsplug.__path__))
        monkeypatch.setattr(sys, "stdin", io.StringIO(answers))
        capsys.readouterr()
        with warnings.catch_warnings():
            warnings.filterwarnings("error", category=DeprecationWarning,
                                    module=r"(beetsplug\.)?tonarium")
            warnings.filterwarnings("error", category=PendingDeprecationWarning,
                                    module=r"(beetsplug\.)?tonarium")
            beets.ui._raw_main(list(args))
        return capsys.readouterr().out.splitlines()
    return run


def test_checks_prints_the_problems_stores_and_answers_queries(library, beet):
    music = library / "music"
    beet("import", "-A", str(music))
    # Only the problems, in beets' item format, then what was found.
    assert beet("tonarium") == [
        "transcode Someone - Two - Third | aac, high bitrate, grid at 0",
        "tonarium: 4 items checked: 1 transcode, 3 genuine"]
    assert beet("ls", "-f", "$path", "tonarium:transcode") == [str(music / "Two" / "01.flac")]
    assert sorted(beet("ls", "-f", "$tonarium $tonarium_codec $tonarium_verdict")) == [
        "genuine none cdda"] * 3 + ["transcode aac cdda"]
    # Album queries read the album's own attributes: its most urgent assessment.
    assert beet("ls", "-a", "-f", "$album $tonarium $tonarium_transcodes") == [
        "One genuine 0", "Two transcode 1"]
    # Current results are kept; -f checks again, -v prints every item, -F
    # takes a template; a changed file is checked again.
    assert beet("tonarium") == [
        "tonarium: 0 items checked; 4 unchanged since their last check, skipped (-f checks again)"]
    assert beet("tonarium", "-f", "-v", "-F", "$title: $tonarium", "album:One") == [
        "First: genuine", "Second: genuine", "tonarium: 2 items checked: 2 genuine"]
    os.utime(music / "One" / "01.flac", ns=(0, 0))
    assert beet("tonarium", "-a", "album:One") == [
        "tonarium: 1 item checked: 1 genuine; 1 unchanged since its last check, skipped "
        "(-f checks again)"]


def test_an_album_image_is_checked_by_its_tracks(library, beet, collection):
    # One file holding an album whose second track was decoded from AAC, its
    # cue sheet beside it: beets keeps it as one item, which the check names
    # by the track.
    three = library / "music" / "Three"
    three.mkdir()
    parts = [collection / "A" / "01 genuine.wav", collection / "B" / "01 aac.flac",
             collection / "A" / "02 source.wav"]
    inputs = [argument for part in parts for argument in ("-i", str(part))]
    subprocess.run(["ffmpeg", "-v", "error", "-y", *inputs, "-filter_complex",
                    "concat=n=3:v=0:a=1", "-c:a", "flac", "-sample_fmt", "s16",
                    "-metadata", "title=Whole", "-metadata", "artist=Someone",
                    "-metadata", "album=Three", str(three / "whole.flac")], check=True)
    (three / "whole.cue").write_text('FILE "whole.flac" WAVE\n' + "".join(
        f'  TRACK 0{n + 1} AUDIO\n    TITLE "{title}"\n    INDEX 01 00:0{3 * n}:00\n'
        for n, title in enumerate(["Uno", "Dos", "Tres"])))
    beet("import", "-A", str(three))
    lines = beet("tonarium", "album:Three")
    assert lines[0].startswith("transcode Someone - Three - Whole | track 02 (Dos): aac, ")
    assert lines[1].startswith("    track 02 (Dos): transcode | aac, ")
    assert lines[2:] == ["tonarium: 1 item checked: 1 transcode"]
    assert beet("ls", "-f", "$tonarium $tonarium_tracks", "album:Three") == [
        "transcode 01 genuine, 02 transcode, 03 genuine"]
    assert beet("ls", "-a", "-f", "$album $tonarium_transcodes", "album:Three") == ["Three 1"]
    # With -v every track is shown.
    lines = beet("tonarium", "-f", "-v", "album:Three")
    assert [line.split(" | ")[0] for line in lines[1:4]] == [
        "    track 01 (Uno): genuine", "    track 02 (Dos): transcode",
        "    track 03 (Tres): genuine"]


@pytest.mark.parametrize("settings, answers, imported, said", [
    # An unattended import says what it found and imports everything.
    ({"quiet": True}, "", ["One", "Two"], True),
    ({"quiet": False, "prompt": False}, "", ["One", "Two"], True),
    # Asked, as the badfiles plugin asks: skip the album, import it anyway, stop.
    ({"quiet": False}, "s\n", ["One"], True),
    ({"quiet": False}, "c\n", ["One", "Two"], True),
    ({"quiet": False}, "b\n", ["One"], True),
    # Autotagging: asked before the choice of a candidate (none is found
    # here: One is taken as it is, Two skipped at the plugin's question).
    ({"quiet": False, "autotag": True}, "u\ns\n", ["One"], True),
])
def test_an_import_checks_and_asks_about_a_transcode(library, beet, settings, answers, imported,
                                                   said):
    lines = beet("import", "-A", str(library / "music"), auto=True, answers=answers, **settings)
    assert ("  transcode Someone - Two - Third | aac, high bitrate, grid at 0" in lines) == said
    asked = "What would you like to do?" in lines
    assert asked == (not settings["quiet"] and settings.get("prompt", True))
    assert beet("ls", "-a", "-f", "$album $tonarium") == [
        f"{album} {'transcode' if album == 'Two' else 'genuine'}" for album in imported]
    # Stored at import: nothing is checked again.
    assert beet("tonarium", auto=True)[-1].startswith("tonarium: 0 items checked")


@pytest.mark.parametrize("way", ["installed", "pluginpath"])
def test_the_plugin_is_found_both_ways_and_finds_the_package(library, beet, way):
    # Installed: a beetsplug folder beside the package (the build's staging
    # folder, or site-packages). pluginpath: the sources' own folder, which
    # beets also puts on sys.path, where the plugin must not pass for the
    # package.
    pluginpath = os.path.realpath(SOURCE_PLUGIN) if way == "pluginpath" else None
    sys.modules.pop("tonarium", None)
    try:
        assert beet("tonarium", pluginpath=pluginpath) == ["tonarium: 0 items checked"]
        loaded = sys.modules["beetsplug.tonarium"]
        from_sources = os.path.dirname(os.path.realpath(loaded.__file__)) == os.path.realpath(
            SOURCE_PLUGIN)
        assert from_sources == (way == "pluginpath")
        assert sys.modules["tonarium"].__file__ == tonarium.__file__
        assert loaded.tonarium.__version__ == tonarium.__version__
    finally:
        sys.modules["tonarium"] = tonarium


def load_plugin_file(search_path):
    module_spec = importlib.util.spec_from_file_location("beetsplug.tonarium_probe",
                                                  os.path.join(SOURCE_PLUGIN, "tonarium.py"))
    module = importlib.util.module_from_spec(module_spec)
    saved_path, saved_package = sys.path[:], sys.modules.pop("tonarium")
    sys.path[:] = search_path
    try:
        module_spec.loader.exec_module(module)
        return module.tonarium
    finally:
        sys.path[:] = saved_path
        sys.modules["tonarium"] = saved_package


def test_the_plugins_folder_first_on_the_path_never_hides_the_package():
    package_root = os.path.dirname(os.path.dirname(tonarium.__file__))
    found = load_plugin_file([os.path.realpath(SOURCE_PLUGIN), package_root, *sys.path])
    assert found.__file__ == tonarium.__file__
    # No package anywhere else: an error that says what is missing.
    elsewhere = [p for p in sys.path if os.path.realpath(p or ".") != os.path.realpath(package_root)]
    with pytest.raises(ImportError, match="needs the tonarium package"):
        load_plugin_file([os.path.realpath(SOURCE_PLUGIN), *elsewhere])


def test_an_item_whose_path_holds_a_nul_is_an_error_not_the_end_of_the_run():
    # beets keeps paths as bytes; one with a NUL names no file the system can
    # open, and the module refuses it, as open() does: that item is an error.
    from beetsplug.tonarium import check_item, stamp_of
    path = b"/music/a\0.flac"
    assert stamp_of(path, 0, True) is None
    assert check_item(path, 0, True) == {"tonarium": "error", "tonarium_reason": "embedded null byte",
                                         "tonarium_codec": "none", "tonarium_verdict": "error"}


def test_the_codec_names_the_docs_give_are_those_the_records_use():
    # The records' traces.codec comes from trace_codec_name(); the plugin's
    # docstring and its user guide (docs/python.md) list the same names for tonarium_codec.
    import re
    root = os.path.join(os.path.dirname(__file__), "..", "..")
    with open(os.path.join(root, "src", "record", "finding_words.cpp"), encoding="utf-8") as source:
        code = source.read()
    body = code[code.index("trace_codec_name("):]
    body = body[:body.index("\n}\n")]
    names = set(re.findall(r'return "([a-z0-9]+)";', body)) - {"none"}
    from beetsplug import tonarium as plugin
    listed = re.search(r"tonarium_codec +the codec whose traces were found, as the records name\s+"
                       r"it \(([^)]*)\), or none", plugin.__doc__)
    assert listed and set(listed[1].split(", ")) == names
    with open(os.path.join(root, "docs", "python.md"), encoding="utf-8") as readme:
        text = " ".join(readme.read().split())
    listed = re.search(r"the records' `traces.codec` names it: ([^;]*); `none`", text)
    assert listed and set(listed[1].replace("`", "").split(", ")) == names
