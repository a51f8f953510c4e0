"""Checks the library's lossless files for audio decoded from a lossy stream.

    plugins: tonarium
    tonarium:
        auto: no        # check each item as it is imported
        mode: 0         # detect mode 0..40 (tonarium-scan -m)
        traces: yes     # search for a codec's quantisation traces
        jobs: 0         # files checked at once; 0: one per core

``beet tonarium [-f] [-a] [QUERY]`` checks the matching items and stores on
each, as flexible attributes:

    tonarium            the assessment: transcode, suspect, damaged, error,
                        undecided, lossy or genuine (beet ls tonarium:transcode)
    tonarium_reason     why, in a few words: "mp3, high bitrate, grid at 528"
    tonarium_codec      the codec whose traces were found: mp3, aac, or none
    tonarium_verdict    the model's verdict: cdda, mpeg, unknown, lossy, error
    tonarium_percent    the model's percentage (cdda and mpeg only)
    tonarium_stamp      the checked file's modification time and size, the
                        version, mode and trace setting: an item whose stamp
                        still matches is skipped unless -f is given

Each album of a checked item gets ``tonarium``, the most urgent assessment
among its items that have one (transcode first, genuine last), and
``tonarium_transcodes``, how many of them are transcodes, so that
``beet ls -a tonarium:transcode`` lists the albums holding one.
"""

import os
from concurrent.futures import ThreadPoolExecutor

from beets import ui, util
from beets.dbcore import types
from beets.plugins import BeetsPlugin

import tonarium

# The assessments, most urgent first, as tonarium-scan's album lines order them.
URGENCY = ["transcode", "suspect", "damaged", "error", "undecided", "lossy", "genuine"]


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


def check_item(path, mode, traces):
    """The fields for one file; a file that cannot be read is assessed error."""
    try:
        record = tonarium.check(util.syspath(path), mode=mode, traces=traces)
    except tonarium.TrackError as failure:
        record = failure.record
        record["reason"] = failure.reason
    except (OSError, ValueError) as failure:  # a folder, a path that went away, one with a NUL
        return {"tonarium": "error", "tonarium_reason": str(failure), "tonarium_codec": "none",
                "tonarium_verdict": "error"}
    return fields_of(record)


class TonariumPlugin(BeetsPlugin):
    item_types = {
        "tonarium": types.STRING,
        "tonarium_reason": types.STRING,
        "tonarium_codec": types.STRING,
        "tonarium_verdict": types.STRING,
        "tonarium_percent": types.INTEGER,
        "tonarium_stamp": types.STRING,
    }
    album_types = {
        "tonarium": types.STRING,
        "tonarium_transcodes": types.INTEGER,
    }

    def __init__(self):
        super().__init__()
        self.config.add({"auto": False, "mode": 0, "traces": True, "jobs": 0})
        if self.config["auto"].get(bool):
            self.import_stages = [self.imported]

    def commands(self):
        command = ui.Subcommand("tonarium", help="check lossless files for a lossy origin")
        command.parser.add_option("-f", "--force", action="store_true", default=False,
                                  help="check again items whose stored result is current")
        command.parser.add_option("-j", "--jobs", type="int", default=None,
                                  help="files checked at once (default: config, else one per core)")
        command.parser.add_option("-m", "--mode", type="int", default=None,
                                  help="detect mode 0..40 (default: config, else 0)")
        command.parser.add_album_option()
        command.func = self.command
        return [command]

    def settings(self, opts=None):
        mode = opts.mode if opts is not None and opts.mode is not None else self.config["mode"].get(int)
        jobs = opts.jobs if opts is not None and opts.jobs is not None else self.config["jobs"].get(int)
        return mode, self.config["traces"].get(bool), jobs or os.cpu_count() or 1

    def command(self, lib, opts, args):
        query = ui.decargs(args)
        if opts.album:
            items = [item for album in lib.albums(query) for item in album.items()]
        else:
            items = list(lib.items(query))
        self.check(lib, items, opts.force, *self.settings(opts))

    def imported(self, session, task):
        mode, traces, jobs = self.settings()
        self.check(session.lib, task.imported_items(), True, mode, traces, jobs)

    def check(self, lib, items, force, mode, traces, jobs):
        wanted = []
        for item in items:
            stamp = stamp_of(item.path, mode, traces)
            if force or stamp is None or item.get("tonarium_stamp") != stamp:
                wanted.append((item, stamp))
        self._log.debug("{0} of {1} items to check", len(wanted), len(items))
        albums = set()
        # The checks release the GIL: threads keep the cores busy, and the
        # results are stored here, on the thread that owns the library.
        with ThreadPoolExecutor(max_workers=jobs) as pool:
            results = pool.map(lambda entry: check_item(entry[0].path, mode, traces), wanted)
            for (item, stamp), fields in zip(wanted, results):
                for key in ("tonarium_percent", "tonarium_codec"):
                    if key in item:
                        del item[key]
                item.update(fields)
                if stamp is not None:
                    item["tonarium_stamp"] = stamp
                item.store()
                ui.print_("{:<10} {} | {}".format(fields["tonarium"], fields["tonarium_reason"],
                                                  util.displayable_path(item.path)))
                if item.album_id is not None:
                    albums.add(item.album_id)
        for album_id in albums:
            album = lib.get_album(album_id)
            if album is not None:
                self.conclude_album(album)

    def conclude_album(self, album):
        found = [item.get("tonarium") for item in album.items()]
        found = [assessment for assessment in found if assessment in URGENCY]
        if not found:
            return
        album["tonarium"] = min(found, key=URGENCY.index)
        album["tonarium_transcodes"] = found.count("transcode")
        album.store()
