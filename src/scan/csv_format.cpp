#include "scan/csv_format.h"
#include "scan/plain_words.h"

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "record/record_members.h"

namespace tonarium {

namespace {

std::string number(double value)
{
    return std::isfinite(value) ? nlohmann::json(value).dump() : std::string();
}

std::string join_row(const std::vector<std::string>& fields)
{
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            row += ',';
        row += csv_field(fields[i]);
    }
    return row + "\r\n";
}

}  // namespace

std::string csv_field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

namespace {

std::string cell(const MemberValue& value)
{
    switch (value.kind) {
    case MemberValue::Kind::flag:
        return value.flag ? "true" : "false";
    case MemberValue::Kind::whole:
        return std::to_string(value.whole);
    case MemberValue::Kind::natural:
        return std::to_string(value.natural);
    case MemberValue::Kind::real:
        return number(value.real);
    case MemberValue::Kind::text:
        return value.text;
    case MemberValue::Kind::texts: {
        std::string cell_text;
        for (const std::string& text : value.texts)
            cell_text += (cell_text.empty() ? "" : "; ") + text;
        return cell_text;
    }
    case MemberValue::Kind::null:
    case MemberValue::Kind::omitted:
        break;
    }
    return {};
}

// The rows' columns, in the table's order (record/record_members.h): their
// names, or, with a view, their cells; empty cells for an unset record.
void add_columns(std::vector<std::string>& fields, std::span<const RecordMember> rows,
                 const RecordView* view)
{
    for (const RecordMember& row : rows) {
        if (row.present) {
            const bool set = view && row.present(view->record);
            add_columns(fields, row.inner, set ? view : nullptr);
            continue;
        }
        if (row.csv == nullptr)
            continue;
        fields.push_back(view ? cell(row.value(*view)) : std::string());
    }
}

}  // namespace

std::string csv_header()
{
    std::vector<std::string> names;
    for (const RecordMember& row : track_members()) {
        if (row.present) {
            for (const RecordMember& inner : row.inner)
                if (inner.csv)
                    names.push_back(inner.csv);
        } else if (row.csv) {
            names.push_back(row.csv);
        }
    }
    return join_row(names);
}

std::string csv_row(const TrackRecord& t)
{
    const PlainStory story = plain_story(t);
    const RecordView view{t, story};
    std::vector<std::string> fields;
    add_columns(fields, track_members(), &view);
    return join_row(fields);
}

}  // namespace tonarium
