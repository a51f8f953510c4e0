"""Checks the library's lossless files for audio decoded from a lossy stream.

    plugins: tonarium
    tonarium:
        auto: no        # check each item as it is imported
        prompt: yes     # at import, ask what to do with an album holding a
                        # transcode (no: import it and say so, for unattended
                        # imports; a quiet import never asks)
        mode: 8         # detect mode 0..40 (tonarium-scan -m)
        traces: yes     # search for a codec's quantisation traces
        jobs: 0         # files checked at once; 0: one per core

``beet tonarium [-f] [-a] [-v] [-F FORMAT] [QUERY]`` checks the matching
items, prints a line for each problem found (transcode, suspect, damaged,
error; every item with -v) in beets' item format, and ends with how many
items were checked and what they are. It stores on each item, as flexible
attributes:

    tonarium            the assessment: transcode, suspect, damaged, error,
                        undecided, lossy or genuine (beet ls tonarium:transcode)
    tonarium_reason     why, in a few words: "mp3, high bitrate, grid at 528"
    tonarium_codec      the codec whose traces were found, as the records name
                        it (mp3, mp2, aac, vorbis, opus, ac3, wma), or none
    tonarium_verdict    the model's verdict: cdda, mpeg, unknown, lossy, error
    tonarium_percent    the model's percentage (cdda and mpeg only)
    tonarium_stamp      the checked file's modification time and size, the
                        version, mode and trace setting: an item whose stamp
                        still matches is skipped unless -f is given
    tonarium_tracks     for an album image (one file holding an album, with a
                        cue sheet beside it or inside it): each of its tracks'
                        number and assessment, "01 genuine, 02 transcode"

An album image is checked as tonarium-scan checks it, track by track: the
item's tonarium is its most urgent track's, and tonarium_reason names that
track ("track 02 (Title): aac, high bitrate, grid at 0"). `beet tonarium`
prints the image's problem tracks (every track with -v) below its line.
With ``traces: no`` an image is checked whole.

Each album of a checked item gets ``tonarium``, the most urgent assessment
among its items that have one (transcode first, genuine last), and
``tonarium_transcodes``, how many of them are transcodes, so that
``beet ls -a tonarium:transcode`` lists the albums holding one.

The plugin is found by ``plugins: tonarium`` when it is installed (a
``beetsplug`` folder beside the ``tonarium`` package) and from a folder named
in ``pluginpath:``.
"""


import importlib.machinery
import importlib.util
import os
import sys
from concurrent.futures import ThreadPoolExecutor


def _package():
    """The tonarium package, never this file.

    beets puts the folders of ``pluginpath:`` on sys.path, where this file
    would pass for a module named tonarium: the package is looked for
    everywhere else.
    """
    here = os.path.dirname(os.path.realpath(__file__))
    loaded = sys.modules.get("tonarium")
    if loaded is not None and hasattr(loaded, "__path__"):
        return loaded
    elsewhere = [p for p in sys.path if os.path.realpath(p or os.curdir) != here]
    module_spec = importlib.machinery.PathFinder.find_spec("tonarium", elsewhere)
    if module_spec is None or module_spec.submodule_search_locations is None:
        raise ImportError("the beets plugin tonarium needs the tonarium package: "
                          "pip install . in the tonarium sources", name="tonarium")
    package = importlib.util.module_from_spec(module_spec)
    sys.modules["tonarium"] = package
    try:
        module_spec.loader.exec_module(package)
    except BaseException:
        del sys.modules["tonarium"]
        raise
    return package


tonarium = _package()

from beets import config, importer, ui, util  # noqa: E402 (after the package, which they must not hide)
from beets.dbcore import types  # noqa: E402
from beets.plugins import BeetsPlugin  # noqa: E402

# The assessments, most urgent first, as tonarium-scan's album lines order them.
URGENCY = list(tonarium.assessments)


def stamp_of(path, mode, traces):
    """What a stored result was made from; None when the file cannot be read."""
    try:
        status = os.stat(util.syspath(path))
    except (OSError, ValueError):  # ValueError: a path holding a NUL byte
        return None
    return "{}:{}:{}:m{}:{}".format(status.st_mtime_ns, status.st_size, tonarium.version, mode,
                                    "traces" if traces else "no-traces")


def fields_of(record):
    """The flexible attributes of one track record."""
    traces = record.get("traces") or {}
    fields = {
        "tonarium": record["assessment"],
        "tonarium_reason": record["reason"],
        "tonarium_codec": traces.get("codec", "none") if traces.get("detected") else "none",
        "tonarium_verdict": record["verdict"],
    }
    if record.get("percent") is not None:
        fields["tonarium_percent"] = record["percent"]
    return fields


# Extensions of the lossless files that may be album images.
IMAGE_EXTENSIONS = (".flac", ".wav", ".ape", ".wv", ".aiff", ".aif", ".tta")


def track_words(record):
    """ "track 02 (Title)" for a track of an album image."""
    track = record["image_track"]
    title = f" ({track['title']})" if track["title"] else ""
    return "track {:02d}{}".format(track["number"], title)


def image_fields(own, tracks):
    """The fields of an album image from its own record and its tracks':
    the most urgent track speaks for the file, unless the file itself is
    damaged or unreadable."""
    worst = min(tracks, key=lambda r: URGENCY.index(r["assessment"]))
    fields = fields_of(worst)
    problems = [r for r in tracks if r["assessment"] in PROBLEMS]
    fields["tonarium_reason"] = track_words(worst) + ": " + worst["reason"]
    if len(problems) > 1:
        fields["tonarium_reason"] += f" (and {len(problems) - 1} more)"
    if own["assessment"] in ("damaged", "error") and \
            URGENCY.index(own["assessment"]) < URGENCY.index(worst["assessment"]):
        fields.update(fields_of(own))
    fields["tonarium_tracks"] = ", ".join(
        "{:02d} {}".format(r["image_track"]["number"], r["assessment"]) for r in tracks)
    fields["tonarium_track_lines"] = [
        (r["assessment"], "{}: {} | {}".format(track_words(r), r["assessment"], r["reason"]))
        for r in tracks]
    return fields


def scanned_fields(path, mode):
    """The fields of a file checked as the scanner checks it, an album image
    by its tracks; None when the scan gave no record of it."""
    records = [r for r in tonarium.scan([path], jobs=1, mode=mode) if r["type"] == "track"]
    if len(records) > 1 and records[0].get("image_tracks"):
        return image_fields(records[0], records[1:])
    return fields_of(records[0]) if len(records) == 1 else None


def check_item(path, mode, traces):
    """The fields for one file; a file that cannot be read is assessed error."""
    try:
        if traces and os.fsdecode(path).lower().endswith(IMAGE_EXTENSIONS) and \
                os.path.isfile(util.syspath(path)):
            fields = scanned_fields(util.syspath(path), mode)
            if fields is not None:
                return fields
        record = tonarium.check(util.syspath(path), mode=mode, traces=traces)
    except tonarium.TrackError as failure:
        record = failure.record
        record["reason"] = failure.reason
    except (OSError, ValueError, tonarium.ScanError) as failure:  # a folder, a path that went away, one with a NUL
        return {"tonarium": "error", "tonarium_reason": str(failure), "tonarium_codec": "none",
                "tonarium_verdict": "error"}
    return fields_of(record)


# What `beet tonarium` prints without -v, and what it counts as a problem.
PROBLEMS = ("transcode", "suspect", "damaged", "error")


def checked_fields(entries, mode, traces, jobs):
    """The fields of each (item, stamp) entry, in order; the checks release
    the GIL, so threads keep the cores busy."""
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        return list(pool.map(lambda entry: check_item(entry[0].path, mode, traces), entries))


def store_fields(item, fields, stamp):
    for key in ("tonarium_percent", "tonarium_codec", "tonarium_tracks"):
        if key in item:
            del item[key]
    item.update({k: v for k, v in fields.items() if k != "tonarium_track_lines"})
    if stamp is not None:
        item["tonarium_stamp"] = stamp


def item_line(item, fields, template):
    """An item in beets' item format (format_item, or the -F template)
    after its assessment, and the reason."""
    if template:
        return format(item, template)
    return "{:<9} {} | {}".format(fields["tonarium"], format(item), fields["tonarium_reason"])


def summary_line(counts, checked, current):
    found = ", ".join(f"{counts[a]} {a}" for a in URGENCY if counts.get(a))
    line = "tonarium: {} item{} checked".format(checked, "" if checked == 1 else "s")
    if found:
        line += ": " + found
    if current:
        line += "; {} unchanged since {} last check, skipped (-f checks again)".format(
            current, "its" if current == 1 else "their")
    return line


class TonariumPlugin(BeetsPlugin):
    item_types = {
        "tonarium": types.STRING,
        "tonarium_reason": types.STRING,
        "tonarium_codec": types.STRING,
        "tonarium_verdict": types.STRING,
        "tonarium_percent": types.INTEGER,
        "tonarium_stamp": types.STRING,
        "tonarium_tracks": types.STRING,
    }
    album_types = {
        "tonarium": types.STRING,
        "tonarium_transcodes": types.INTEGER,
    }

    def __init__(self):
        super().__init__()
        self.config.add({"auto": False, "prompt": True, "mode": 8, "traces": True, "jobs": 0})
        if self.config["auto"].get(bool):
            self.register_listener("import_task_created", self.import_task_created)
            self.register_listener("import_task_before_choice", self.import_task_before_choice)
            self.register_listener("import_task_files", self.import_task_files)
            self.import_stages = [self.imported]

    def commands(self):
        command = ui.Subcommand("tonarium", help="check lossless files for a lossy origin")
        command.parser.add_option("-f", "--force", action="store_true", default=False,
                                  help="check again items whose stored result is current")
        command.parser.add_option("-v", "--verbose", action="store_true", default=False,
                                  help="print every checked item, not only the problems")
        command.parser.add_option("-F", "--format", dest="template", default=None,
                                  help="print each item with this template ($tonarium, "
                                       "$tonarium_reason and beets' fields)")
        command.parser.add_option("-j", "--jobs", type="int", default=None,
                                  help="files checked at once (default: config, else one per core)")
        command.parser.add_option("-m", "--mode", type="int", default=None,
                                  help="detect mode 0..40 (default: config, else 8)")
        command.parser.add_album_option()
        command.func = self.command
        return [command]

    def settings(self, opts=None):
        mode = opts.mode if opts is not None and opts.mode is not None else self.config["mode"].get(int)
        jobs = opts.jobs if opts is not None and opts.jobs is not None else self.config["jobs"].get(int)
        return mode, self.config["traces"].get(bool), jobs or os.cpu_count() or 1

    def command(self, lib, opts, args):
        if opts.album:
            items = [item for album in lib.albums(args) for item in album.items()]
        else:
            items = list(lib.items(args))
        mode, traces, jobs = self.settings(opts)
        wanted = []
        for item in items:
            stamp = stamp_of(item.path, mode, traces)
            if opts.force or stamp is None or item.get("tonarium_stamp") != stamp:
                wanted.append((item, stamp))
        self._log.debug("{0} of {1} items to check", len(wanted), len(items))
        counts = {}
        albums = set()
        for (item, stamp), fields in zip(wanted, checked_fields(wanted, mode, traces, jobs)):
            store_fields(item, fields, stamp)
            item.store()
            counts[fields["tonarium"]] = counts.get(fields["tonarium"], 0) + 1
            if opts.verbose or fields["tonarium"] in PROBLEMS:
                ui.print_(item_line(item, fields, opts.template))
                for assessment, line in fields.get("tonarium_track_lines", []):
                    if opts.verbose or assessment in PROBLEMS:
                        ui.print_("    " + line)
            if item.album_id is not None:
                albums.add(item.album_id)
        for album_id in sorted(albums):
            album = lib.get_album(album_id)
            if album is not None:
                self.conclude_album(album)
        ui.print_(summary_line(counts, len(wanted), len(items) - len(wanted)))

    # At import: the files are checked as a task is made (on the reading
    # thread, before any candidate is looked up), a task holding a transcode
    # asks what to do before its choice, as the badfiles plugin does, and the
    # results are stored on the items once they are in the library.

    def import_task_created(self, task, session):
        mode, traces, jobs = self.settings()
        entries = [(item, stamp_of(item.path, mode, traces)) for item in getattr(task, "items", None) or []]
        task.tonarium_checked = list(zip(entries, checked_fields(entries, mode, traces, jobs)))
        if not config["import"]["autotag"].get(bool):
            # No choice is asked for without autotagging: ask here.
            self.ask(task, session)

    def import_task_before_choice(self, task, session):
        return self.ask(task, session)

    def ask(self, task, session):
        checked = getattr(task, "tonarium_checked", [])
        transcodes = [(item, fields) for (item, _), fields in checked
                      if fields["tonarium"] == "transcode"]
        if not transcodes or getattr(task, "tonarium_asked", False):
            return None
        task.tonarium_asked = True
        ui.print_("tonarium: {} of {} items decoded from a lossy stream:".format(
            len(transcodes), len(checked)))
        for item, fields in transcodes:
            ui.print_("  " + item_line(item, fields, None))
        if not self.config["prompt"].get(bool) or config["import"]["quiet"].get(bool):
            return None
        ui.print_("What would you like to do?")
        choice = ui.input_options(["aBort", "skip", "continue"])
        if choice == "b":
            raise importer.ImportAbort()
        if choice == "s":
            task.set_choice(importer.action.SKIP)
            return importer.action.SKIP
        return None

    def imported(self, session, task):
        checks = self.imported_checks(task)
        for (item, stamp), fields in checks:
            store_fields(item, fields, stamp)
            item.store()
        for album_id in {item.album_id for (item, _), _ in checks if item.album_id is not None}:
            album = session.lib.get_album(album_id)
            if album is not None:
                self.conclude_album(album)

    def import_task_files(self, task, session):
        # Copied or moved: the stamp is the file's at its new place.
        mode, traces, _ = self.settings()
        for (item, _), _ in self.imported_checks(task):
            stamp = stamp_of(item.path, mode, traces)
            if stamp is not None:
                item["tonarium_stamp"] = stamp
                item.store()

    @staticmethod
    def imported_checks(task):
        """The checks of the task's items that are in the library."""
        checked = getattr(task, "tonarium_checked", [])
        if not checked:
            return []
        imported = {id(item) for item in task.imported_items()}
        return [entry for entry in checked if id(entry[0][0]) in imported]

    def conclude_album(self, album):
        found = [item.get("tonarium") for item in album.items()]
        found = [assessment for assessment in found if assessment in URGENCY]
        if not found:
            return
        album["tonarium"] = min(found, key=URGENCY.index)
        album["tonarium_transcodes"] = found.count("transcode")
        album.store()
