#include "scan/reporter.h"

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
    write(r, r.writer.album(r.album, r.style));
    r.album = AlbumTally{};
}

}  // namespace

Reporter start_report(std::FILE* out, RecordWriter writer, TextStyle style, std::size_t planned)
{
    Reporter r{out, writer, style};
    r.summary.all.keep_names = false;
    r.summary.planned = planned;
    write(r, r.writer.header());
    return r;
}

namespace {

void enter_album(Reporter& r, const TrackRecord& record)
{
    if (r.album.tracks > 0 && record.album != r.album.album)
        close_album(r);
    if (r.album.tracks == 0)
        r.album.album = record.album;
}

}  // namespace

void count_in_album(Reporter& r, const TrackRecord& record)
{
    enter_album(r, record);
    if (record.image_tracks == 0)
        add_track(r.album, record);
}

void report_track(Reporter& r, const TrackRecord& record)
{
    enter_album(r, record);
    // An image's own record speaks for the file, not for a track: its
    // tracks' records are the album's.
    if (record.image_tracks == 0) {
        add_track(r.album, record);
        add_track(r.summary.all, record);
    }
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
