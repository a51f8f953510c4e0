// With --report: every record of the scan kept as JSON for the HTML page,
// whatever --format the results are written in, with the album and summary
// conclusions the JSON Lines would hold.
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
    std::string sheet;  // where the open album's sheet goes; empty for none
};

// Starts with the run's settings and the folders that could not be listed.
ReportRecords start_report_records(nlohmann::ordered_json run,
                                   const std::vector<InputError>& errors, std::size_t planned);

// A track's record, after the reporter has had it: an album is closed when
// the next track is from another folder, by then the reporter has written
// its sheet at `sheet` (the album's first track's), if it could.
void keep_track(ReportRecords& kept, const TrackRecord& record, const std::string& sheet);

// The last album's record (unless interrupted) and the summary, after the
// reporter's; the run's end time.
void finish_report_records(ReportRecords& kept, bool interrupted);

}  // namespace tonarium
