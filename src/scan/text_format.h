// The default output, for people: per track one story in reading order (the
// assessment, the track, what the evidence says, what to do), per album the
// counts worst first, and a summary that ends with what to do. Lines fit the
// width; the model's figures and the technical reason only with --verbose,
// labelled, on lines of their own.
#pragma once

#include <string>

#include "record/track_record.h"
#include "scan/album_tally.h"

namespace tonarium {

// ", track 03: Title" for a track of an album image (", track 03" without a
// title), as the text line and the pictures name it after the image's path.
// Not escaped.
std::string image_track_words(const ImageTrack& track);

struct TextStyle {
    bool colour = false;   // ANSI colours for the assessment words
    bool verbose = false;  // the evidence in numbers, the model's figures, the notes
    int width = 100;       // columns the lines are wrapped to
};

// The line above the tracks (unless -q) saying what the columns are.
std::string text_legend();

// "transcode  03 Title.flac  decoded from an MP3 (about 128 kbit/s, by its
// low-pass), strong evidence: replace it from a lossless source", wrapped,
// then the path on a line of its own for a track that needs a look.
std::string track_text_line(const TrackRecord& track, const TextStyle& style);

// "album A/B: 2 of 12 transcodes: 04, 09; 1 suspect: 07; 9 genuine"
std::string album_text_line(const AlbumTally& album, const TextStyle& style);

// The counts per assessment over everything, then what to do about them.
std::string summary_text_line(const ScanSummary& summary, const TextStyle& style);

// The summary's words without the line breaks, for the closing summary on
// standard error: "13 tracks in 2 albums: 7 transcodes, ...; what to do: ...",
// each count held to its noun until wrapped() breaks the lines.
std::string closing_summary(const ScanSummary& summary);

// What to do about everything a tally counts, worst first: "7 transcodes:
// replace them; 4 suspects: look at their spectrograms (--report)";
// "nothing" when no class asks for anything.
std::string what_to_do_text(const AlbumTally& all);

// The columns a text takes on a terminal: UTF-8 continuation bytes take none.
std::size_t display_width(const std::string& text);

// A space wrapped() does not break at ("2 of 12 transcodes" stays on one
// line); it is written as a space. No text from a file holds it: every such
// text is escaped, a control character written \xNN.
constexpr char unbroken_space = '\x01';

// `text` broken at spaces into lines of at most `width` columns (a word
// longer than that keeps its line), every line after the first indented by
// `indent` spaces; ends in a newline.
std::string wrapped(const std::string& text, std::size_t indent, std::size_t width);

}  // namespace tonarium
