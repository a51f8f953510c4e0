// Every verdict a track can get, with the words and colours every output
// shows it in: the JSON and CSV records, the text lines, the pictures and
// the album sheet all read this one table. A new class of finding is a new
// enumerator and a new row.
//
// It lives with the pictures, the lowest layer that shows a verdict, so the
// scanner's writers and the pictures read it without the pictures knowing
// the scanner.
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
    {Verdict::mpeg, "mpeg", "MPEG", true, "\033[31m", {0.90, 0.22, 0.20}},          // red
    {Verdict::cdda, "cdda", "CDDA", true, "\033[32m", {0.30, 0.78, 0.35}},          // green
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

}  // namespace tonarium
