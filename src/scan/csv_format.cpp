#include "scan/plain_words.h"
#include "scan/csv_format.h"

#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/escaped_text.h"
#include "scan/scan_paths.h"
#include "traces/trace_names.h"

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

std::string csv_header()
{
    return join_row({"assessment", "reason", "path", "album", "verdict", "percent", "hi_boundary_freq", "lo_boundary_freq",
                     "hi_cut_freq", "lo_cut_freq", "max_probable_boundary_freq",
                     "phase_nonlinearity", "boundary_total_ratio", "cut_total_ratio", "codec",
                     "sample_rate", "channels", "bits", "seconds", "complete", "notes", "error",
                     "picture", "traces_codec", "traces_offset", "traces_score", "traces_detected",
                     "traces_bitrate_class", "md5", "lossy_mode", "bits_used",
                     "container_bits", "hires_content_to_hz", "source_rate", "image_db",
                     "declared_kbps", "claim_content_to_hz", "source_kbps", "track_number",
                     "track_title", "track_performer", "track_start", "track_length",
                     "image_tracks", "cached", "story", "says", "todo", "strength",
                     "strength_word"});
}

std::string csv_row(const TrackRecord& t)
{
    // Every text that can hold a file's words is escaped as the path is.
    std::vector<std::string> fields{assessment_name(t.assessment), escaped_text(t.reason),
                                    escaped_path(t.path),
                                    escaped_path(t.album), verdict_name(t.verdict),
                                    t.percent ? std::to_string(*t.percent) : std::string()};
    if (t.measurements) {
        const Measurements& m = *t.measurements;
        for (const double value : {m.hi_boundary_freq, m.lo_boundary_freq, m.hi_cut_freq,
                                   m.lo_cut_freq, m.max_probable_boundary_freq,
                                   m.phase_nonlinearity, m.boundary_total_ratio, m.cut_total_ratio})
            fields.push_back(number(value));
    } else {
        fields.resize(fields.size() + 8);
    }
    if (t.source) {
        fields.push_back(escaped_text(t.source->codec));
        fields.push_back(std::to_string(t.source->sample_rate));
        fields.push_back(std::to_string(t.source->channels));
        fields.push_back(std::to_string(t.source->bits));
        fields.push_back(number(t.source->seconds));
    } else {
        fields.resize(fields.size() + 5);
    }
    fields.push_back(t.complete ? "true" : "false");
    std::string notes;
    for (const std::string& note : t.notes) {
        if (!notes.empty())
            notes += "; ";
        notes += escaped_text(note);
    }
    fields.push_back(notes);
    fields.push_back(escaped_text(t.error));
    fields.push_back(escaped_path(t.picture.value_or(std::string())));
    if (t.traces) {
        fields.push_back(trace_codec_name(detected_codec(*t.traces)));
        fields.push_back(std::to_string(detected_offset(*t.traces)));
        fields.push_back(number(t.traces->score));
        fields.push_back(t.traces->detected ? "true" : "false");
        fields.push_back(bitrate_class_name(t.traces->bitrate_class));
    } else {
        fields.resize(fields.size() + 5);
    }
    fields.push_back(t.md5 ? (t.md5->matches ? "match" : "mismatch") : "");
    fields.push_back(escaped_text(t.lossy_mode));
    const auto optional = [](const std::optional<double>& value) {
        return value ? number(*value) : std::string();
    };
    if (t.hires) {
        fields.push_back(std::to_string(t.hires->bits_used));
        fields.push_back(std::to_string(t.hires->container_bits));
        fields.push_back(optional(t.hires->content_to_hz));
        fields.push_back(t.hires->source_rate ? std::to_string(*t.hires->source_rate) : "");
        fields.push_back(optional(t.hires->image_db));
    } else {
        fields.resize(fields.size() + 5);
    }
    if (t.claim) {
        fields.push_back(number(t.claim->declared_kbps));
        fields.push_back(optional(t.claim->content_to_hz));
        fields.push_back(t.claim->source_kbps ? std::to_string(*t.claim->source_kbps) : "");
    } else {
        fields.resize(fields.size() + 3);
    }
    if (t.image_track) {
        const ImageTrack& i = *t.image_track;
        fields.push_back(std::to_string(i.number));
        fields.push_back(escaped_text(i.title));
        fields.push_back(escaped_text(i.performer));
        fields.push_back(std::to_string(i.start));
        fields.push_back(std::to_string(i.length));
    } else {
        fields.resize(fields.size() + 5);
    }
    fields.push_back(t.image_tracks > 0 ? std::to_string(t.image_tracks) : std::string());
    fields.push_back(t.cached ? "true" : "false");
    const PlainStory story = plain_story(t);
    fields.push_back(std::to_string(static_cast<int>(story.story)));
    fields.push_back(escaped_text(story.says));
    fields.push_back(story.todo);
    fields.push_back(story.strength ? number(*story.strength) : std::string());
    fields.push_back(story.strength_word);
    return join_row(fields);
}

}  // namespace tonarium
