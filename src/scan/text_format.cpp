#include "scan/text_format.h"

#include <cstdio>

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

std::string name_list(const std::vector<std::string>& names)
{
    std::string list;
    for (const std::string& name : names)
        list += (list.empty() ? "" : ", ") + name;
    return list;
}

std::string count_of(int count, int total, const char* what)
{
    return std::to_string(count) + " of " + std::to_string(total) + " tracks " + what;
}

}  // namespace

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
        frequency = track.source->codec;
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
    std::string line = verdict_column(track.verdict, colour) + columns + escaped_path(track.path);
    if (!track.error.empty())
        line += ": " + track.error;
    if (!track.notes.empty()) {
        line += "  [";
        for (std::size_t i = 0; i < track.notes.size(); ++i)
            line += (i == 0 ? "" : "; ") + track.notes[i];
        line += "]";
    }
    return line + "\n";
}

std::string album_text_line(const AlbumTally& album, bool colour)
{
    std::string line =
        "album " + escaped_path(album.album) + ": " + conclusion_text(conclude(album), colour);
    const int n = album.tracks;
    if (album.suspect > album.mpeg) {
        // Traces found in a track the model did not call MPEG: every suspect
        // track with what makes it one.
        std::string list;
        for (const AlbumTally::Suspect& s : album.suspects) {
            std::string why = s.mpeg ? "MPEG" : "";
            if (s.traces_codec != TraceCodec::none)
                why += (why.empty() ? "" : ", ") + std::string("traces: ") +
                       trace_codec_name(s.traces_codec);
            list += (list.empty() ? "" : ", ") + s.name + " (" + why + ")";
        }
        line += "; " + count_of(album.suspect, n, "suspect") + ": " + list;
    } else if (album.mpeg > 0) {
        line += "; " + count_of(album.mpeg, n, "MPEG") + ": " + name_list(album.mpeg_names);
    }
    if (album.unknown > 0)
        line += "; " + count_of(album.unknown, n, "not qualified") + ": " +
                name_list(album.unknown_names);
    if (album.errors > 0)
        line += "; " + count_of(album.errors, n, "unreadable") + ": " +
                name_list(album.error_names);
    if (album.incomplete > 0)
        line += "; " + count_of(album.incomplete, n, "read in part");
    if (album.lossy > 0)
        line += "; " + count_of(album.lossy, n, "lossy");
    if (album.suspect + album.unknown + album.errors + album.incomplete + album.lossy == 0)
        line += "; " + std::to_string(n) + (n == 1 ? " track" : " tracks") + ", none MPEG";
    return line + "\n";
}

std::string summary_text_line(const ScanSummary& summary, bool colour)
{
    const AlbumTally& all = summary.all;
    std::string line = "summary";
    if (summary.interrupted)
        line += " (interrupted after " + std::to_string(all.tracks) + " of " +
                std::to_string(summary.planned) + " tracks)";
    line += ": " + std::to_string(all.tracks) + (all.tracks == 1 ? " track" : " tracks") +
            " in " + std::to_string(summary.albums) + (summary.albums == 1 ? " album" : " albums") +
            ": " + std::to_string(all.cdda) + " CDDA, " + std::to_string(all.mpeg) + " MPEG, " +
            std::to_string(all.unknown) + " not qualified, " + std::to_string(all.lossy) +
            " lossy, " + std::to_string(all.errors) + " unreadable";
    if (all.incomplete > 0)
        line += ", " + std::to_string(all.incomplete) + " read in part";
    if (all.traces > 0)
        line += ", " + std::to_string(all.traces) + " with quantisation traces";
    line += "; all together " + conclusion_text(conclude(all), colour);
    return line + "\n";
}

}  // namespace tonarium
