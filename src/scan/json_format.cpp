#include "scan/plain_words.h"
#include "scan/text_format.h"
#include "scan/json_format.h"

#include "output/escaped_text.h"
#include "scan/scan_paths.h"
#include "traces/trace_names.h"

namespace tonarium {

namespace {

using json = nlohmann::ordered_json;

json measurements_json(const Measurements& m)
{
    // nlohmann writes a double with the fewest digits that read back as the
    // same value, and a non-finite one as null.
    return {{"hi_boundary_freq", m.hi_boundary_freq},
            {"lo_boundary_freq", m.lo_boundary_freq},
            {"hi_cut_freq", m.hi_cut_freq},
            {"lo_cut_freq", m.lo_cut_freq},
            {"max_probable_boundary_freq", m.max_probable_boundary_freq},
            {"phase_nonlinearity", m.phase_nonlinearity},
            {"boundary_total_ratio", m.boundary_total_ratio},
            {"cut_total_ratio", m.cut_total_ratio}};
}

json source_json(const SourceSummary& s)
{
    return {{"codec", escaped_text(s.codec)},
            {"sample_rate", s.sample_rate},
            {"channels", s.channels},
            {"bits", s.bits},
            {"seconds", s.seconds}};
}

json traces_json(const TraceReport& r)
{
    return {{"codec", trace_codec_name(detected_codec(r))},
            {"offset", detected_offset(r)},
            {"score", r.score},
            {"threshold", r.threshold},
            {"detected", r.detected},
            {"resampled_from", r.source_rate ? json(r.source_rate) : json(nullptr)},
            {"bitrate_class", r.bitrate_class == BitrateClass::none
                                  ? json(nullptr)
                                  : json(bitrate_class_name(r.bitrate_class))}};
}

json content_json(const ContentProfile& c)
{
    return {{"seconds", c.seconds},
            {"silent", c.silent},
            {"peak_dbfs", c.peak_dbfs},  // null for no sample above zero
            {"bandwidth_hz", c.bandwidth_hz ? json(*c.bandwidth_hz) : json(nullptr)},
            {"wall", c.wall}};
}

json optional_number(const std::optional<double>& value)
{
    return value ? json(*value) : json(nullptr);
}

json md5_json(const Md5Check& m)
{
    return {{"stored", m.stored}, {"decoded", m.decoded}, {"matches", m.matches}};
}

json hires_json(const HiresFindings& h)
{
    return {{"container_bits", h.container_bits},
            {"bits_used", h.bits_used},
            {"padded", h.padded()},
            {"content_to_hz", optional_number(h.content_to_hz)},
            {"upsampled", h.upsampled()},
            {"source_rate", h.source_rate ? json(*h.source_rate) : json(nullptr)},
            {"image_db", optional_number(h.image_db)}};
}

json claim_json(const LossyClaim& c)
{
    return {{"declared_kbps", c.declared_kbps},
            {"content_to_hz", optional_number(c.content_to_hz)},
            {"source_kbps", c.source_kbps ? json(*c.source_kbps) : json(nullptr)}};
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
    json object = json::object();
    object["type"] = "track";
    object["assessment"] = assessment_name(t.assessment);
    // Every text that can hold a file's words (FFmpeg's messages quote names
    // and tags) is escaped as the path is, so `jq -r` prints it safely too.
    object["reason"] = escaped_text(t.reason);
    object["path"] = escaped_path(t.path);
    object["album"] = escaped_path(t.album);
    object["verdict"] = verdict_name(t.verdict);
    object["percent"] = optional_percent(t.percent);
    object["measurements"] = t.measurements ? measurements_json(*t.measurements) : json(nullptr);
    object["source"] = t.source ? source_json(*t.source) : json(nullptr);
    object["complete"] = t.complete;
    json notes = json::array();
    for (const std::string& note : t.notes)
        notes.push_back(escaped_text(note));
    object["notes"] = std::move(notes);
    object["error"] = t.error.empty() ? json(nullptr) : json(escaped_text(t.error));
    object["traces"] = t.traces ? traces_json(*t.traces) : json(nullptr);
    object["content"] = t.content ? content_json(*t.content) : json(nullptr);
    object["picture"] = t.picture ? json(escaped_path(*t.picture)) : json(nullptr);
    object["md5"] = t.md5 ? md5_json(*t.md5) : json(nullptr);
    object["lossy_mode"] = t.lossy_mode.empty() ? json(nullptr) : json(escaped_text(t.lossy_mode));
    object["hires"] = t.hires ? hires_json(*t.hires) : json(nullptr);
    object["claim"] = t.claim ? claim_json(*t.claim) : json(nullptr);
    if (t.image_track) {
        const ImageTrack& i = *t.image_track;
        object["image_track"] = {{"number", i.number},
                                 {"title", escaped_text(i.title)},
                                 {"performer", escaped_text(i.performer)},
                                 {"start", i.start},
                                 {"length", i.length},
                                 {"cue", i.cue == "embedded" ? i.cue : escaped_path(i.cue)}};
    } else {
        object["image_track"] = nullptr;
    }
    object["image_tracks"] = t.image_tracks > 0 ? json(t.image_tracks) : json(nullptr);
    // The same assessment for people: what the evidence says, what to do,
    // and how strong the evidence is (scan/plain_words.h).
    const PlainStory story = plain_story(t);
    object["story"] = static_cast<int>(story.story);
    object["says"] = escaped_text(story.says);
    object["todo"] = story.todo.empty() ? json(nullptr) : json(story.todo);
    object["strength"] = story.strength ? json(*story.strength) : json(nullptr);
    object["strength_word"] = story.strength_word.empty() ? json(nullptr) : json(story.strength_word);
    // Only on records read back from the store, so a fresh record's line is
    // the same with or without one.
    if (t.cached)
        object["cached"] = true;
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
        for (const AlbumTally::Named& n : album.assessed_names[static_cast<std::size_t>(style.assessment)])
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
