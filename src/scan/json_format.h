// --format json: JSON Lines, one object per line, with a "type" of "track",
// "album" or "summary". Numbers read back as the same double; a ratio that is
// infinite or not a number is null. Text that is not valid UTF-8 (a file name
// in another encoding) has the offending bytes replaced by U+FFFD.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "record/track_record.h"
#include "scan/album_tally.h"

namespace tonarium {

nlohmann::ordered_json track_json(const TrackRecord& track);
nlohmann::ordered_json album_json(const AlbumTally& album);
nlohmann::ordered_json summary_json(const ScanSummary& summary);

// One line of JSON Lines, newline included.
std::string json_line(const nlohmann::ordered_json& object);

}  // namespace tonarium
