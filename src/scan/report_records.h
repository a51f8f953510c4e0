// The records of a scan as the JSON objects of its JSON Lines, with the album
// and summary conclusions, whatever --format the results are written in:
// kept whole for the HTML page of --report, and taken as they come by the
// Python module.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "record/track_record.h"
#include "report_page/report_page.h"
#include "scan/album_tally.h"
#include "scan/input_list.h"

namespace tonarium {

struct ReportRecords {
    ReportInput page;
    AlbumTally album{};
    ScanSummary summary{};
};

// Starts with the run's settings and the folders that could not be listed.
ReportRecords start_report_records(nlohmann::ordered_json run,
                                   const std::vector<InputError>& errors, std::size_t planned);

// A track's record: an album is closed when the next track is from another
// folder. The open album's `sheet` is set by whoever wrote its sheet before.
void keep_track(ReportRecords& kept, const TrackRecord& record);

// The open album's record, if it has tracks; the next track opens another.
void end_album_records(ReportRecords& kept);

// The last album's record (unless interrupted) and the summary, after the
// reporter's; the run's end time.
void finish_report_records(ReportRecords& kept, bool interrupted);

}  // namespace tonarium
