// The scan's HTML report: one self-contained index.html (its style, script
// and records inside it) that opens from file:// with no network.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "failure/result.h"

namespace tonarium {

struct ReportInput {
    // The scanner's records as its JSON Lines hold them ("track", "album",
    // "summary", "input_error"), in the order written: an album's record
    // follows its tracks.
    std::vector<nlohmann::ordered_json> records;
    // The run's settings (scanner version, detect mode, paths, start and end
    // time), which the records do not carry; null when not known.
    nlohmann::ordered_json run;
    // Where the records came from: "scan", or the file `report --from` read.
    std::string source;
};

// The page for `input` as it will sit in `page_dir`: every picture and sheet
// the records name gets a link relative to `page_dir` or an absolute file://
// one (picture_url). `built_at` is the time shown as the page's date.
std::string report_page_html(const ReportInput& input, const std::string& page_dir,
                             const std::string& built_at);

// Writes `dir`/index.html (making `dir` first), through a temporary file of
// a new name renamed into place, so an open page is never half written and
// a link planted in `dir` is never followed; what went wrong otherwise.
Status write_report_page(const std::string& dir, const ReportInput& input);

// The time now in UTC, "2026-12-16T14:50:00Z".
std::string utc_time_text();

}  // namespace tonarium
