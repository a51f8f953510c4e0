#include "scan/error_record.h"

#include "scan/assess_track.h"

#include <new>
#include <utility>

namespace tonarium {

TrackRecord error_record(const ScanInput& input, std::string reason)
{
    TrackRecord record;
    record.path = input.path;
    record.album = input.album;
    record.name = input_name(input);
    record.image_track = input.image_track.optional();
    record.verdict = Verdict::error;
    record.error = std::move(reason);
    record.complete = false;
    assess(record);
    return record;
}

std::string failure_reason(const std::exception& failure)
{
    return dynamic_cast<const std::bad_alloc*>(&failure) != nullptr ? "not enough memory"
                                                                    : failure.what();
}

}  // namespace tonarium
