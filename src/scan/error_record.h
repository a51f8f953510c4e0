// The record of a file that could not be checked at all: a folder that could
// not be listed, a file that would not open, or a check cut short by an
// exception. Every such record is made here, so they all look alike.
#pragma once

#include <exception>
#include <string>

#include "record/track_record.h"
#include "scan/input_list.h"

namespace tonarium {

// Verdict error, read in part, with `reason` as its error.
TrackRecord error_record(const ScanInput& input, std::string reason);

// What an exception thrown during a check says in its record: in practice
// memory running out.
std::string failure_reason(const std::exception& failure);

}  // namespace tonarium
