#include "scan/text_format.h"

#include <cstdio>

#include "output/escaped_text.h"
#include "scan/scan_paths.h"
#include "traces/trace_names.h"

namespace tonarium {

namespace {

const char* colour_of(Verdict verdict)
{
    return verdict_style(verdict).terminal_colour;
}

const char* label_of(Verdict verdict)
{
    return verdict_style(verdict).label;
}

// The verdict word padded to a column of 7, coloured without the padding.
std::string verdict_column(Verdict verdict, bool colour)
{
    std::string label = label_of(verdict);
    std::string padding(label.size() < 7 ? 7 - label.size() : 0, ' ');
    if (colour)
        label = colour_of(verdict) + label + "\033[0m";
    return label + padding;
}

std::string conclusion_text(const AlbumConclusion& conclusion, bool colour)
{
    if (!conclusion.percent)
        return colour ? std::string(colour_of(Verdict::unknown)) + "not qualified\033[0m"
                      : std::string("not qualified");
    std::string text = std::string(label_of(conclusion.verdict)) + " " +
                       std::to_string(*conclusion.percent) + "%";
    return colour ? colour_of(conclusion.verdict) + text + "\033[0m" : text;
}

// The assessment word padded to a column of 9 ("transcode", "undecided"),
// coloured without the padding.
std::string assessment_column(Assessment assessment, bool colour)
{
    std::string word = assessment_name(assessment);
    std::string padding(word.size() < 9 ? 9 - word.size() : 0, ' ');
    if (colour)
        word = assessment_style(assessment).terminal_colour + word + "\033[0m";
    return word + padding;
}

// "transcode" -> "transcodes"; the adjectives stay as they are.
std::string class_words(Assessment assessment, int count)
{
    std::string word = assessment_name(assessment);
    const bool noun = assessment == Assessment::transcode || assessment == Assessment::suspect ||
                      assessment == Assessment::error;
    return std::to_string(count) + " " + word + (noun && count != 1 ? "s" : "");
}

// "2 of 12 transcodes: 04 (mp3, high bitrate), 09 (aac); 1 suspect: 07 (wall
// at 16.0 kHz); 9 genuine": every class present, the worst first.
std::string assessment_counts(const AlbumTally& tally, bool colour)
{
    std::string text;
    for (const AssessmentStyle& style : assessment_table) {
        const int count = count_of(tally, style.assessment);
        if (count == 0)
            continue;
        std::string part = class_words(style.assessment, count);
        if (text.empty())
            part = std::to_string(count) + " of " + std::to_string(tally.tracks) +
                   part.substr(std::to_string(count).size());
        if (colour)
            part = style.terminal_colour + part + "\033[0m";
        const auto& named = tally.assessed_names[static_cast<std::size_t>(style.assessment)];
        std::string list;
        for (const AlbumTally::Named& n : named)
            list += (list.empty() ? "" : ", ") + n.name +
                    (n.why.empty() ? "" : " (" + escaped_text(n.why) + ")");
        if (!list.empty())
            part += ": " + list;
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

}  // namespace

std::string image_track_words(const ImageTrack& track)
{
    char number[16];
    std::snprintf(number, sizeof number, "%02d", track.number);
    return std::string(", track ") + number + (track.title.empty() ? "" : ": " + track.title);
}

std::string text_legend()
{
    return "# assessment reason | model: verdict percent, maximum probable boundary, traces | "
           "path [notes] (cached: read from the results store)\n";
}

std::string track_text_line(const TrackRecord& track, bool colour)
{
    char columns[64];
    std::string percent = track.percent ? std::to_string(*track.percent) + "%" : "";
    std::string frequency;
    if (track.measurements) {
        std::snprintf(columns, sizeof columns, "%.0f Hz",
                      track.measurements->max_probable_boundary_freq);
        frequency = columns;
    } else if (track.verdict == Verdict::lossy && track.source) {
        frequency = escaped_text(track.source->codec);
    }
    // "traces mp3" when the quantisation traces of a codec were found, "-"
    // when they were looked for and not found.
    std::string traces;
    if (track.traces)
        traces = track.traces->detected
                     ? std::string("traces ") + trace_codec_name(detected_codec(*track.traces))
                     : std::string("-");
    std::snprintf(columns, sizeof columns, " %4s %8s  %-10s  ", percent.c_str(),
                  frequency.c_str(), traces.c_str());
    // The reason in a column of 34: most reasons fit, a longer one pushes
    // the model's columns along rather than being cut. Every text that can
    // hold a file's words (FFmpeg's messages quote names and tags) is
    // escaped as the path is.
    std::string reason = escaped_text(track.reason);
    if (reason.size() < 34)
        reason.resize(34, ' ');
    std::string line = assessment_column(track.assessment, colour) + "  " + reason + "  " +
                       verdict_column(track.verdict, colour) + columns + escaped_path(track.path);
    if (track.image_track)
        line += escaped_text(image_track_words(*track.image_track));
    if (!track.error.empty())
        line += ": " + escaped_text(track.error);
    // The notes in brackets, but not the one the reason already says.
    std::string notes;
    for (const std::string& note : track.notes)
        if (note != track.reason)
            notes += (notes.empty() ? "" : "; ") + escaped_text(note);
    if (!notes.empty())
        line += "  [" + notes + "]";
    if (track.cached)
        line += "  (cached)";
    return line + "\n";
}

std::string album_text_line(const AlbumTally& album, bool colour)
{
    return "album " + escaped_path(album.album) + ": " + assessment_counts(album, colour) +
           "; model: " + conclusion_text(conclude(album), colour) + "\n";
}

std::string summary_text_line(const ScanSummary& summary, bool colour)
{
    const AlbumTally& all = summary.all;
    std::string line = "summary";
    if (summary.interrupted)
        line += " (interrupted after " + std::to_string(all.tracks) + " of " +
                std::to_string(summary.planned) + " tracks)";
    line += ": " + std::to_string(all.tracks) + (all.tracks == 1 ? " track" : " tracks") +
            " in " + std::to_string(summary.albums) + (summary.albums == 1 ? " album" : " albums");
    if (all.tracks > 0)
        line += ": " + assessment_counts(all, colour);
    line += "; model: " + std::to_string(all.cdda) + " CDDA, " + std::to_string(all.mpeg) +
            " MPEG, " + std::to_string(all.unknown) + " not qualified, " +
            std::to_string(all.lossy) + " lossy, " + std::to_string(all.errors) + " unreadable";
    if (all.incomplete > 0)
        line += ", " + std::to_string(all.incomplete) + " read in part";
    if (all.traces > 0)
        line += ", " + std::to_string(all.traces) + " with quantisation traces";
    line += "; all together " + conclusion_text(conclude(all), colour);
    return line + "\n";
}

}  // namespace tonarium
