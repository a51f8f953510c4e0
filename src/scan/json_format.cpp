#include "scan/json_format.h"
#include "scan/plain_words.h"
#include "scan/text_format.h"

#include "output/escaped_text.h"
#include "record/record_members.h"
#include "scan/scan_paths.h"

namespace tonarium {

namespace {

using json = nlohmann::ordered_json;

json member_json(MemberValue value)
{
    // nlohmann writes a double with the fewest digits that read back as the
    // same value, and a non-finite one as null.
    switch (value.kind) {
    case MemberValue::Kind::flag:
        return value.flag;
    case MemberValue::Kind::whole:
        return value.whole;
    case MemberValue::Kind::natural:
        return value.natural;
    case MemberValue::Kind::real:
        return value.real;
    case MemberValue::Kind::text:
        return std::move(value.text);
    case MemberValue::Kind::texts:
        return std::move(value.texts);
    case MemberValue::Kind::null:
    case MemberValue::Kind::omitted:
        break;
    }
    return nullptr;
}

// The rows' members into `object`, in the table's order (record/record_members.h).
void add_members(json& object, std::span<const RecordMember> rows, const RecordView& view)
{
    for (const RecordMember& row : rows) {
        if (row.json == nullptr)
            continue;
        if (row.present) {
            json inner = nullptr;
            if (row.present(view.record)) {
                inner = json::object();
                add_members(inner, row.inner, view);
            }
            object[row.json] = std::move(inner);
            continue;
        }
        MemberValue value = row.value(view);
        if (value.kind != MemberValue::Kind::omitted)
            object[row.json] = member_json(std::move(value));
    }
}

// Tracks per assessment, every class present even at zero.
json assessment_counts(const AlbumTally& tally)
{
    json counts = json::object();
    for (const AssessmentStyle& style : assessment_table)
        counts[style.name] = count_of(tally, style.assessment);
    return counts;
}

json optional_percent(const std::optional<int>& percent)
{
    return percent ? json(*percent) : json(nullptr);
}

// The counts and conclusion an album record and the summary share.
void add_tally(json& object, const AlbumTally& tally)
{
    const AlbumConclusion conclusion = conclude(tally);
    object["verdict"] = verdict_name(conclusion.verdict);
    object["percent"] = optional_percent(conclusion.percent);
    object["tracks"] = tally.tracks;
    object["cdda"] = tally.cdda;
    object["mpeg"] = tally.mpeg;
    object["unknown"] = tally.unknown;
    object["lossy"] = tally.lossy;
    object["error"] = tally.errors;
    object["incomplete"] = tally.incomplete;
    object["traces"] = tally.traces;
    object["suspect"] = tally.suspect;
}

}  // namespace

json track_json(const TrackRecord& t)
{
    const PlainStory story = plain_story(t);
    json object = json::object();
    add_members(object, track_members(), RecordView{t, story});
    return object;
}

json album_json(const AlbumTally& album)
{
    json object = json::object();
    object["type"] = "album";
    object["album"] = escaped_path(album.album);
    object["assessments"] = assessment_counts(album);
    // The tracks of each class an album line names, with what makes them one.
    json named = json::object();
    for (const AssessmentStyle& style : assessment_table) {
        if (!named_in_album(style.assessment))
            continue;
        json list = json::array();
        for (const AlbumTally::Named& n :
             album.assessed_names[static_cast<std::size_t>(style.assessment)])
            list.push_back({{"name", n.name}, {"why", escaped_text(n.why)}});
        named[style.name] = list;
    }
    object["assessed_tracks"] = named;
    add_tally(object, album);
    object["mpeg_tracks"] = album.mpeg_names;
    object["unknown_tracks"] = album.unknown_names;
    object["error_tracks"] = album.error_names;
    json suspects = json::array();
    for (const AlbumTally::Suspect& s : album.suspects)
        if (s.traces_codec != TraceCodec::none)
            suspects.push_back(s.name);
    object["traces_tracks"] = suspects;
    object["sheet"] = album.sheet ? json(escaped_path(*album.sheet)) : json(nullptr);
    return object;
}

json summary_json(const ScanSummary& summary)
{
    json object = json::object();
    object["type"] = "summary";
    object["albums"] = summary.albums;
    object["assessments"] = assessment_counts(summary.all);
    add_tally(object, summary.all);
    object["planned"] = summary.planned;
    object["interrupted"] = summary.interrupted;
    object["todo"] = what_to_do_text(summary.all);
    return object;
}

std::string json_line(const nlohmann::ordered_json& object)
{
    return object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace tonarium
