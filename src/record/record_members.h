// Every member of a track's record as the writers show it and the results
// store keeps it, in one table: a row per member, in the order the JSON
// object and the CSV columns hold them. The JSON writer, the CSV header and
// row and the store's codec all walk this table, so a new member is a new
// row here and nothing else in the writers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "record/plain_story.h"
#include "record/track_record.h"

namespace tonarium {

// What a row reads: the record and its story in words, made once per record.
struct RecordView {
    const TrackRecord& record;
    const PlainStory& story;
};

// One value as a writer takes it. Text that can hold a file's words is
// already escaped (output/escaped_text.h). A null is JSON's null and an
// empty CSV cell; so is a double that is not finite.
struct MemberValue {
    enum class Kind { null, omitted, flag, whole, natural, real, text, texts };
    Kind kind = Kind::null;
    bool flag = false;
    std::int64_t whole = 0;
    std::uint64_t natural = 0;
    double real = 0.0;
    std::string text = {};
    std::vector<std::string> texts = {};  // a JSON array; one CSV cell, joined by "; "
};

namespace record_bytes {
class ByteWriter;
class ByteReader;
}  // namespace record_bytes

// How the results store keeps a member (record/record_codec.h): unset for
// what is made from other members, such as the story.
struct StoredMember {
    void (*write)(record_bytes::ByteWriter&, const TrackRecord&) = nullptr;
    void (*read)(record_bytes::ByteReader&, TrackRecord&) = nullptr;
};

// A row. A plain member has `value`. A member holding a record of its own
// has `present` and `inner`: JSON writes it as an object of the inner rows,
// or null when it is unset; CSV writes the inner rows' columns, empty when
// it is unset. A row without a JSON key is a CSV column only, and one
// without a CSV column is in the JSON only. The rows that are stored are
// stored in the table's order (a new layout, record/record_version.h,
// whenever that changes); a row neither written nor stored is kept for the
// store alone.
struct RecordMember {
    const char* json = nullptr;
    const char* csv = nullptr;
    MemberValue (*value)(const RecordView&) = nullptr;
    bool (*present)(const TrackRecord&) = nullptr;
    std::span<const RecordMember> inner = {};
    StoredMember stored = {};
};

// The rows of a track record, the first ("type") to the last.
std::span<const RecordMember> track_members();

}  // namespace tonarium
