// The text of the records in the chosen --format, picked once per run: a
// record of one function per kind of record. A kind the format does not
// write gives the empty string (CSV has no album or summary rows, text and
// JSON Lines no header).
#pragma once

#include <string>

#include "record/track_record.h"
#include "scan/album_tally.h"
#include "scan/scan_options.h"
#include "scan/text_format.h"

namespace tonarium {

struct RecordWriter {
    std::string (*header)();
    std::string (*track)(const TrackRecord& track, const TextStyle& style);
    std::string (*album)(const AlbumTally& album, const TextStyle& style);
    std::string (*summary)(const ScanSummary& summary, const TextStyle& style);
};

// `quiet` (-q) leaves out the text output's legend line.
RecordWriter record_writer(OutputFormat format, bool quiet = false);

}  // namespace tonarium
