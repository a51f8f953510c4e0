// Writes the records as they come, closes each album when the next track is
// from another folder (with its sheet under --spectrogram), and keeps what
// the summary and the exit status need.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "picture/spectrogram.h"
#include "record/track_record.h"
#include "scan/album_tally.h"
#include "scan/record_writer.h"
#include "scan/scan_pictures.h"

namespace tonarium {

struct Reporter {
    std::FILE* out;
    RecordWriter writer;
    TextStyle style;  // colours, --verbose and the width of the text output
    int detect_mode;  // shown on the pictures
    AlbumTally album{};
    ScanSummary summary{};
    bool transcode_found = false;  // a track assessed transcode
    bool suspect_found = false;    // a track assessed suspect
    bool unreadable = false;     // a track that could not be read, or read only in part
    AlbumSheet sheet{};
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
Reporter start_report(std::FILE* out, RecordWriter writer, TextStyle style, int detect_mode,
                      std::size_t planned);

// One track's record, in input order. `thumbnail` is its spectrogram at the
// sheet's size (without columns when none was made) and `sheet` where its
// album's sheet goes (empty for none); both matter only for an album's first
// track and with --spectrogram.
void report_track(Reporter& reporter, const TrackRecord& record, Spectrogram thumbnail,
                  const std::string& sheet);

// A track of the album in hand that is counted in its album line but neither
// written nor counted in the summary (a query's filter left it out).
void count_in_album(Reporter& reporter, const TrackRecord& record);

// The last album's conclusion and the summary. An album cut short by an
// interrupt gets no conclusion: it would speak for tracks never checked.
void finish_report(Reporter& reporter, bool interrupted);

}  // namespace tonarium
