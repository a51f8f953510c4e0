// --format csv: the track records as RFC 4180 CSV (CRLF line ends, fields
// quoted when they hold a comma, a quote or a line break), with a header.
// Numbers are written as in the JSON output; a missing value or a ratio that
// is infinite or not a number is an empty field. Notes are joined with "; ".
#pragma once

#include <string>

#include "record/track_record.h"

namespace tonarium {

std::string csv_header();
std::string csv_row(const TrackRecord& track);

// One field, quoted and its quotes doubled when it needs it.
std::string csv_field(const std::string& text);

}  // namespace tonarium
