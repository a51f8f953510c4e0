// A track's record as the results store keeps it, and back: every member,
// exactly, whatever it holds (infinities, not-a-numbers, names that are not
// UTF-8), so that a record read from the store prints the same bytes as when
// it was made.
#pragma once

#include <optional>
#include <string>

#include "record/track_record.h"

namespace tonarium {

// The layout version (record/record_version.h), then every stored member in
// the member table's order (record/record_members.cpp): numbers as varints, doubles as their 64 bits,
// strings as their length and bytes, an optional after a presence byte.
std::string stored_record(const TrackRecord& record);

// The record, or empty when the bytes are not a whole record of this layout:
// another layout, a member missing or unknown, a value out of range. Such a
// record is stale: the file is checked again. Never throws.
std::optional<TrackRecord> record_from_stored(const std::string& stored);

// Who makes records now: the program's version and every detector's, as the
// store compares them.
std::string record_producer();

}  // namespace tonarium
