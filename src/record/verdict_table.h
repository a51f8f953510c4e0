// Every verdict a track can get, with the words and colours every output
// shows it in: the JSON and CSV records, the text lines, the pictures and
// the album sheet all read this one table. A new class of finding is a new
// enumerator and a new row.
//
// It lives with the record, which the scanner's writers and the pictures
// both read, so the pictures need not know the scanner.
#pragma once

#include <array>
#include <cstddef>

namespace tonarium {

// In the order the album sheet counts them in its heading.
enum class Verdict {
    mpeg,     // decoded from a lossy MPEG stream
    cdda,     // genuine CD audio
    unknown,  // the evidence pointed to MPEG, but a narrow spectral peak could have fooled it
    lossy,    // the file itself is lossy (MP3, AAC, Vorbis, Opus): nothing to check
    error,    // the file could not be opened or decoded
};

struct Colour {
    double r, g, b;  // 0..1
};

struct VerdictStyle {
    Verdict verdict;
    const char* name;             // in JSON and CSV records: "mpeg"
    const char* label;            // in text lines and on pictures: "MPEG"
    bool shows_percent;           // the label is followed by the probability, "MPEG 94%"
    const char* terminal_colour;  // ANSI SGR sequence for the text output on a terminal
    Colour picture_colour;        // caption, sheet frame
};

inline constexpr std::array<VerdictStyle, 5> verdict_table{{
    {Verdict::mpeg, "mpeg", "MPEG", true, "\033[31m", {0.90, 0.22, 0.20}},            // red
    {Verdict::cdda, "cdda", "CDDA", true, "\033[32m", {0.30, 0.78, 0.35}},            // green
    {Verdict::unknown, "unknown", "unknown", false, "\033[33m", {0.95, 0.68, 0.15}},  // amber
    {Verdict::lossy, "lossy", "lossy", false, "\033[36m", {0.55, 0.55, 0.58}},        // grey
    {Verdict::error, "error", "error", false, "\033[1;31m", {0.60, 0.20, 0.20}},      // dark red
}};

// The row of each verdict is at its enumerator's index.
constexpr bool rows_in_enum_order()
{
    for (std::size_t i = 0; i < verdict_table.size(); ++i)
        if (static_cast<std::size_t>(verdict_table[i].verdict) != i)
            return false;
    return true;
}
static_assert(rows_in_enum_order(), "one row per verdict, in the enumerators' order");

constexpr const VerdictStyle& verdict_style(Verdict verdict)
{
    return verdict_table[static_cast<std::size_t>(verdict)];
}

// "cdda", "mpeg", "unknown", "lossy", "error"
constexpr const char* verdict_name(Verdict verdict)
{
    return verdict_style(verdict).name;
}

// What the scanner concludes for a track from all its evidence: the model's
// verdict, the quantisation traces, the content, the integrity of the file.
// One plain word that leads every output; the model's own verdict stays in
// the record beside it. In order of urgency: an album lists the worst first.
enum class Assessment {
    transcode,  // decoded from a lossy stream: the codec's traces were found
    suspect,    // evidence of a lossy origin that something else explains as well
    damaged,    // part of the file could not be read
    error,      // the file could not be opened or decoded
    undecided,  // too little to judge: silence, too short, no content, no verdict
    lossy,      // the file itself is lossy: nothing to check
    genuine,    // nothing points to a lossy origin, and there was enough to judge
};

struct AssessmentStyle {
    Assessment assessment;
    const char* name;             // in every output: "transcode"
    const char* terminal_colour;  // ANSI SGR sequence for the text output on a terminal
    Colour picture_colour;        // picture title, sheet frame
};

inline constexpr std::array<AssessmentStyle, 7> assessment_table{{
    {Assessment::transcode, "transcode", "\033[1;31m", {0.90, 0.22, 0.20}},  // red
    {Assessment::suspect, "suspect", "\033[33m", {0.95, 0.68, 0.15}},        // amber
    {Assessment::damaged, "damaged", "\033[35m", {0.75, 0.35, 0.80}},        // violet
    {Assessment::error, "error", "\033[1;35m", {0.60, 0.20, 0.20}},          // dark red
    {Assessment::undecided, "undecided", "\033[2m", {0.65, 0.65, 0.70}},     // pale grey
    {Assessment::lossy, "lossy", "\033[36m", {0.45, 0.55, 0.70}},            // slate
    {Assessment::genuine, "genuine", "\033[32m", {0.30, 0.78, 0.35}},        // green
}};

constexpr bool assessment_rows_in_enum_order()
{
    for (std::size_t i = 0; i < assessment_table.size(); ++i)
        if (static_cast<std::size_t>(assessment_table[i].assessment) != i)
            return false;
    return true;
}
static_assert(assessment_rows_in_enum_order(), "one row per assessment, in the enumerators' order");

constexpr const AssessmentStyle& assessment_style(Assessment assessment)
{
    return assessment_table[static_cast<std::size_t>(assessment)];
}

constexpr const char* assessment_name(Assessment assessment)
{
    return assessment_style(assessment).name;
}

}  // namespace tonarium
