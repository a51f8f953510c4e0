/*
 * Writes a track record to bytes and reads it back by walking the same member table in both
 * directions, so the row order is the layout. The layout version leads the bytes and is compared
 * before any member is read.
 */
#include "record/record_codec.h"

#include <utility>

#include "record/program_version.h"
#include "record/record_bytes.h"
#include "record/record_members.h"
#include "record/record_version.h"

namespace tonarium {

// Every member the table stores, in its order; `cached`, which says how this
// run came by the record, is not among them.
std::string stored_record(const TrackRecord& record)
{
    record_bytes::ByteWriter out;
    out.bytes.reserve(512);
    out.varint(record_layout_version);
    // Rows without a writer are only printed, and leave no bytes.
    for (const RecordMember& row : track_members())
        if (row.stored.write)
            row.stored.write(out, record);
    // A member of a local is not moved on return by itself; without the move the bytes would be
    // copied.
    return std::move(out.bytes);
}

std::optional<TrackRecord> record_from_stored(const std::string& stored)
{
    record_bytes::ByteReader in(stored);
    if (in.varint() != record_layout_version)
        return std::nullopt;
    std::optional<TrackRecord> record(std::in_place);
    for (const RecordMember& row : track_members())
        if (row.stored.read)
            row.stored.read(in, *record);
    // The row readers report nothing themselves. This one test catches a fault in any of them, and
    // bytes left over.
    if (!in.whole_record())
        return std::nullopt;
    return record;
}

std::string record_producer()
{
    return std::string(scan_version_text) + "; record " + std::to_string(record_layout_version) +
           "; analysis " + std::to_string(analysis_version) + "; traces " +
           std::to_string(traces_version) + "; content " + std::to_string(content_version) +
           "; assessment " + std::to_string(assessment_version) + "; reading " +
           std::to_string(reading_version);
}

}  // namespace tonarium
