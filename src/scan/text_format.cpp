#include "scan/text_format.h"

#include <cstdio>
#include <filesystem>

#include "output/escaped_text.h"
#include "record/finding_words.h"
#include "scan/plain_words.h"
#include "scan/scan_paths.h"

namespace tonarium {

namespace {

// Continuation lines of a track start under its track name.
constexpr std::size_t track_indent = 11;
constexpr std::size_t album_indent = 4;
// Holds a count and its noun together where a line is wrapped.
constexpr char joined = unbroken_space;

std::string kept(std::string text)
{
    for (char& c : text)
        if (c == joined)
            c = ' ';
    return text;
}

constexpr const char* cached_mark = "(cached: read from the results store)";

std::string in_colour(const std::string& text, const char* colour, bool wanted)
{
    return wanted ? colour + text + "\033[0m" : text;
}

// The assessment word padded to a column of 9 ("transcode", "undecided").
std::string assessment_column(Assessment assessment)
{
    std::string word = assessment_name(assessment);
    word.resize(9, ' ');
    return word;
}

// Colours the first `length` bytes of a wrapped text: the assessment word.
std::string colour_lead(const std::string& text, std::size_t length, const char* colour,
                        bool wanted)
{
    if (!wanted || text.size() < length)
        return text;
    return in_colour(text.substr(0, length), colour, true) + text.substr(length);
}

// "transcode" -> "transcodes"; the adjectives stay as they are.
std::string class_words(Assessment assessment, int count)
{
    std::string word = assessment_name(assessment);
    const bool noun = assessment == Assessment::transcode || assessment == Assessment::suspect ||
                      assessment == Assessment::error;
    return std::to_string(count) + joined + word + (noun && count != 1 ? "s" : "");
}

// "2 of 12 transcodes: 04, 09; 1 suspect: 07; 9 genuine": every class
// present, the worst first, with the tracks of the classes that need a look
// named (their own lines say why).
std::string text_counts(const AlbumTally& tally, bool of_all = true)
{
    std::string text;
    for (const AssessmentStyle& style : assessment_table) {
        const int count = count_of(tally, style.assessment);
        if (count == 0)
            continue;
        std::string part = class_words(style.assessment, count);
        if (text.empty() && of_all)
            part = std::to_string(count) + joined + "of" + joined + std::to_string(tally.tracks) +
                   part.substr(std::to_string(count).size());
        const auto& named = tally.assessed_names[static_cast<std::size_t>(style.assessment)];
        std::string list;
        for (const AlbumTally::Named& n : named)
            list += (list.empty() ? "" : ", ") + n.name;
        if (!list.empty())
            part += ": " + list;
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

std::string conclusion_text(const AlbumConclusion& conclusion)
{
    if (!conclusion.percent)
        return "cannot tell";
    return std::string(verdict_style(conclusion.verdict).label) + " " +
           std::to_string(*conclusion.percent) + "%";
}

// What to do, its counts held to their nouns (see what_to_do_text).
std::string what_to_do_joined(const AlbumTally& all)
{
    std::string text;
    for (const AssessmentStyle& style : assessment_table) {
        const int count = count_of(all, style.assessment);
        const std::string todo = todo_for(style.assessment, count);
        if (count == 0 || todo.empty())
            continue;
        text += (text.empty() ? "" : "; ") + class_words(style.assessment, count) + ": " + todo;
    }
    return text.empty() ? "nothing" : text;
}

// The counts and the interruption, shared by the two summaries.
std::string summary_counts(const ScanSummary& summary)
{
    const AlbumTally& all = summary.all;
    std::string text;
    if (summary.interrupted)
        text += "(interrupted after " + std::to_string(all.tracks) + " of " +
                std::to_string(summary.planned) + " tracks) ";
    text += std::to_string(all.tracks) + joined + (all.tracks == 1 ? "track" : "tracks") + " in " +
            std::to_string(summary.albums) + joined + (summary.albums == 1 ? "album" : "albums");
    if (all.tracks > 0)
        text += ": " + text_counts(all, false);
    return text;
}

// The technical reason and the trace's figures, then the model's on a line
// of their own, each labelled as what it is; wrapped.
std::string evidence_lines(const TrackRecord& track, std::size_t width)
{
    const std::string indent(track_indent, ' ');
    std::string text = indent + "evidence: " + escaped_text(track.reason);
    if (track.traces) {
        char figures[96];
        std::snprintf(figures, sizeof figures, "; trace score %.1f (threshold %.1f)",
                      track.traces->score, track.traces->threshold);
        text += figures;
    }
    if (!track.error.empty() && track.assessment != Assessment::error)
        text += "; error: " + escaped_text(track.error);
    std::string lines = wrapped(text, track_indent + 2, width);
    if (track.measurements) {
        const Measurements& m = *track.measurements;
        const std::string percent = track.percent ? " " + std::to_string(*track.percent) + "%" : "";
        char figures[160];
        std::snprintf(figures, sizeof figures,
                      "spectral model: %s%s, boundary %.0f Hz, phase nonlinearity %.3f",
                      verdict_style(track.verdict).label, percent.c_str(),
                      m.max_probable_boundary_freq, m.phase_nonlinearity);
        lines += wrapped(indent + figures, track_indent + 2, width);
    }
    return lines;
}

}  // namespace

std::string image_track_words(const ImageTrack& track)
{
    char number[16];
    std::snprintf(number, sizeof number, "%02d", track.number);
    return std::string(", track ") + number + (track.title.empty() ? "" : ": " + track.title);
}

// "7 transcodes: replace them; 4 suspects: look at their spectrograms
// (--report)", worst first; "nothing" when no class asks for anything.
std::string what_to_do_text(const AlbumTally& all)
{
    return kept(what_to_do_joined(all));
}

std::size_t display_width(const std::string& text)
{
    std::size_t columns = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++columns;
    return columns;
}

std::string wrapped(const std::string& text, std::size_t indent, std::size_t width)
{
    // Words and the run of spaces before each: a run is kept within a line
    // (the columns' padding) and dropped where the line breaks.
    std::string out;
    std::string line;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t word_start = text.find_first_not_of(' ', at);
        if (word_start == std::string::npos)
            break;
        std::size_t word_end = text.find(' ', word_start);
        if (word_end == std::string::npos)
            word_end = text.size();
        const std::string gap = text.substr(at, word_start - at);
        const std::string word = text.substr(word_start, word_end - word_start);
        at = word_end;
        if (line.empty()) {
            line = gap + word;
        } else if (display_width(line) + display_width(gap) + display_width(word) > width) {
            out += kept(line) + "\n";
            line = std::string(indent, ' ') + word;
        } else {
            line += gap + word;
        }
    }
    return out + kept(line) + "\n";
}

std::string text_legend()
{
    return "# assessment  track  what the evidence says: what to do (the path below each track\n"
           "# that needs a look; --verbose for the evidence in numbers)\n";
}

std::string track_text_line(const TrackRecord& track, const TextStyle& style)
{
    const PlainStory story = plain_story(track);
    std::string name = escaped_path(std::filesystem::path(track.path).filename().string());
    if (track.image_track)
        name += escaped_text(image_track_words(*track.image_track));
    std::string says = escaped_text(story.says);
    if (!story.strength_word.empty())
        says += "; " + story.strength_word + " evidence";
    if (!story.todo.empty())
        says += ": " + story.todo;
    const std::string first = assessment_column(track.assessment) + "  " + name + "  " + says;
    std::string text =
        colour_lead(wrapped(first, track_indent, static_cast<std::size_t>(style.width)),
                    std::string(assessment_name(track.assessment)).size(),
                    assessment_style(track.assessment).terminal_colour, style.colour);
    const bool needs_look =
        track.assessment != Assessment::genuine && track.assessment != Assessment::lossy;
    if (needs_look || style.verbose)
        text += std::string(track_indent, ' ') + escaped_path(track.path) + "\n";
    if (style.verbose) {
        text += evidence_lines(track, static_cast<std::size_t>(style.width));
        if (track.cached)
            text += std::string(track_indent, ' ') + cached_mark + "\n";
    }
    // The notes the story does not already tell, each whole on its line
    // (they name files, as the path line does).
    for (const std::string& note : track.notes)
        if (note != track.read_problem || track.assessment != Assessment::damaged)
            text += std::string(track_indent, ' ') + "note: " + escaped_text(note) + "\n";
    return text;
}

std::string album_text_line(const AlbumTally& album, const TextStyle& style)
{
    const auto width = static_cast<std::size_t>(style.width);
    std::string text = wrapped("album " + escaped_path(album.album) + ": " + text_counts(album),
                               album_indent, width);
    if (style.verbose)
        text += std::string(album_indent, ' ') +
                "spectral model, album: " + conclusion_text(conclude(album)) + "\n";
    return text;
}

std::string summary_text_line(const ScanSummary& summary, const TextStyle& style)
{
    const auto width = static_cast<std::size_t>(style.width);
    std::string text = wrapped("summary: " + summary_counts(summary), album_indent, width);
    text += wrapped("what to do: " + what_to_do_joined(summary.all), album_indent, width);
    if (style.verbose) {
        const AlbumTally& all = summary.all;
        std::string model = "spectral model: " + std::to_string(all.cdda) + " CDDA, " +
                            std::to_string(all.mpeg) + " MPEG, " + std::to_string(all.unknown) +
                            " cannot tell; " + std::to_string(all.traces) +
                            " with codec traces; all together " + conclusion_text(conclude(all));
        text += wrapped(model, album_indent, width);
    }
    return text;
}

std::string closing_summary(const ScanSummary& summary)
{
    const std::string what = std::string("what") + joined + "to" + joined + "do: ";
    return summary_counts(summary) + "; " + what + what_to_do_joined(summary.all);
}

}  // namespace tonarium
