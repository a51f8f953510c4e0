// Every member of a track's record as the writers show it, in one table: a
// row per member, in the order the JSON object and the CSV columns hold them.
// The JSON writer, the CSV header and the CSV row all walk this table, so a
// new member is a new row here and nothing else in the writers.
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
    std::string text;
    std::vector<std::string> texts;  // a JSON array; one CSV cell, joined by "; "
};

// A row. A plain member has `value`. A member holding a record of its own
// has `present` and `inner`: JSON writes it as an object of the inner rows,
// or null when it is unset; CSV writes the inner rows' columns, empty when
// it is unset. A row without a JSON key is a CSV column only, and one
// without a CSV column is in the JSON only.
struct RecordMember {
    const char* json = nullptr;
    const char* csv = nullptr;
    MemberValue (*value)(const RecordView&) = nullptr;
    bool (*present)(const TrackRecord&) = nullptr;
    std::span<const RecordMember> inner = {};
};

// The rows of a track record, the first ("type") to the last.
std::span<const RecordMember> track_members();

}  // namespace tonarium
