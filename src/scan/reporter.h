// Writes the records as they come, closes each album when the next track is
// from another folder, and keeps what the summary needs.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "record/track_record.h"
#include "scan/album_tally.h"
#include "scan/record_writer.h"

namespace tonarium {

struct Reporter {
    std::FILE* out;
    RecordWriter writer;
    TextStyle style;  // colours, --verbose and the width of the text output
    // The open album; its `sheet` is set by whoever wrote the album's sheet
    // before the album is closed.
    AlbumTally album{};
    ScanSummary summary{};
    // Records read back from the results store come out many at a time:
    // while `batching` is set, they are flushed every `batch_lines` lines
    // rather than one by one (flush_report flushes the rest).
    bool batching = false;
    std::size_t unflushed = 0;
    // --problems: only the tracks that are not genuine (nor lossy files)
    // are written; albums and the summary still count every track.
    bool problems_only = false;
};

constexpr std::size_t batch_lines = 64;

// What --problems keeps: every assessment but genuine and lossy.
bool is_problem(Assessment assessment);

// Flushes what batching held back.
void flush_report(Reporter& reporter);

// A reporter for a scan of `planned` tracks; writes the format's header.
Reporter start_report(std::FILE* out, RecordWriter writer, TextStyle style, std::size_t planned);

// One track's record, in input order.
void report_track(Reporter& reporter, const TrackRecord& record);

// A track of the album in hand that is counted in its album line but neither
// written nor counted in the summary (a query's filter left it out).
void count_in_album(Reporter& reporter, const TrackRecord& record);

// The last album's conclusion and the summary. An album cut short by an
// interrupt gets no conclusion: it would speak for tracks never checked.
void finish_report(Reporter& reporter, bool interrupted);

}  // namespace tonarium
