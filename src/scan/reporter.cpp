#include "scan/reporter.h"

#include <utility>

#include "output/escaped_text.h"
#include "scan/scan_paths.h"

namespace tonarium {

namespace {

void write(Reporter& r, const std::string& text)
{
    if (text.empty())
        return;
    std::fwrite(text.data(), 1, text.size(), r.out);
    // Each record reaches its file whole and at once, so a log followed
    // with tail -f, or a run stopped by Ctrl-C, shows every finished track.
    if (r.batching && ++r.unflushed < batch_lines)
        return;
    std::fflush(r.out);
    r.unflushed = 0;
}

void close_album(Reporter& r)
{
    if (r.album.tracks == 0)
        return;
    ++r.summary.albums;
    if (!r.sheet.path.empty()) {
        if (auto failure = write_sheet(r.sheet, r.album.album))
            std::fprintf(stderr, "tonarium-scan: album sheet %s: %s\n",
                         escaped_path(r.sheet.path).c_str(), escaped_text(*failure).c_str());
        else
            r.album.sheet = r.sheet.path;
    }
    write(r, r.writer.album(r.album, r.style));
    r.album = AlbumTally{};
}

}  // namespace

Reporter start_report(std::FILE* out, RecordWriter writer, TextStyle style, int detect_mode,
                      std::size_t planned)
{
    Reporter r{out, writer, style, detect_mode};
    r.summary.all.keep_names = false;
    r.summary.planned = planned;
    write(r, r.writer.header());
    return r;
}

namespace {

void enter_album(Reporter& r, const TrackRecord& record, const std::string& sheet)
{
    if (r.album.tracks > 0 && record.album != r.album.album)
        close_album(r);
    if (r.album.tracks == 0) {
        r.album.album = record.album;
        start_sheet(r.sheet, sheet);
    }
}

}  // namespace

void count_in_album(Reporter& r, const TrackRecord& record)
{
    enter_album(r, record, std::string());
    if (record.image_tracks == 0)
        add_track(r.album, record);
}

void report_track(Reporter& r, const TrackRecord& record, Spectrogram thumbnail,
                  const std::string& sheet)
{
    enter_album(r, record, sheet);
    // An image's own record speaks for the file, not for a track: its
    // tracks' records are the album's.
    if (record.image_tracks == 0) {
        add_to_sheet(r.sheet, picture_labels(record, r.detect_mode), std::move(thumbnail));
        add_track(r.album, record);
        add_track(r.summary.all, record);
    }
    r.transcode_found = r.transcode_found || record.assessment == Assessment::transcode;
    r.suspect_found = r.suspect_found || record.assessment == Assessment::suspect;
    r.unreadable = r.unreadable || record.verdict == Verdict::error || !record.complete;
    if (!r.problems_only || is_problem(record.assessment))
        write(r, r.writer.track(record, r.style));
}

bool is_problem(Assessment assessment)
{
    return assessment != Assessment::genuine && assessment != Assessment::lossy;
}

void flush_report(Reporter& r)
{
    if (r.unflushed > 0)
        std::fflush(r.out);
    r.unflushed = 0;
}

void finish_report(Reporter& r, bool interrupted)
{
    if (!interrupted)
        close_album(r);
    r.summary.interrupted = interrupted;
    write(r, r.writer.summary(r.summary, r.style));
}

}  // namespace tonarium
