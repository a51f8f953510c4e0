// Cue sheets: the track list of an album image, from a .cue file beside it
// or from a FLAC stream's CUESHEET block. The reader is as wary as every
// other reader of a file's bytes: any encoding (UTF-8 with or without its
// BOM, UTF-16 with a BOM, else Latin-1), any line ending, keywords in any
// case, and a bounded size and track count. What it cannot make sense of is
// a failure with a plain reason; the image is then checked whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "failure/result.h"

namespace tonarium {

// A cue sheet larger than this is no cue sheet (99 tracks with long titles
// fill about 20 KiB).
constexpr std::size_t max_cue_bytes = 1u << 20;
// A CD holds at most 99 tracks; a sheet with more is refused.
constexpr int max_cue_tracks = 99;
// Cue times count CD frames of 1/75 second (588 samples at 44.1 kHz).
constexpr std::uint64_t cue_frames_per_second = 75;

struct CueTrack {
    int number = 0;     // 1..99 as the sheet gives it
    std::string title;  // UTF-8; empty when the sheet gives none
    std::string performer;
    std::string file;           // the FILE line its INDEX 01 is under, as written
    std::uint64_t index01 = 0;  // INDEX 01, in CD frames from the start of its file
    // INDEX 00 (the pregap), when given in the same file as INDEX 01.
    std::optional<std::uint64_t> index00;
};

struct CueSheet {
    std::string title;  // the album's, from the lines before the first TRACK
    std::string performer;
    std::vector<std::string> files;  // every FILE line's name, in order, each once
    std::vector<CueTrack> tracks;    // audio tracks in sheet order
    // Set when the bytes were not UTF-8 and were read as Latin-1, or were
    // UTF-16: how they were read, for the records' notes.
    std::string encoding_note;
};

// Reads a cue sheet's bytes. Every failure of a sheet is of kind bad_input,
// its reason one line: "track 04 has no INDEX 01".
Result<CueSheet> parse_cue_sheet(std::string_view bytes);

// A track of an image as it is checked: where it lies in the image, in
// samples (frames) at the image's own rate. Track 0 is the audio before
// track 1's INDEX 01 (a hidden track).
struct ImageSpan {
    int number = 0;
    std::string title;
    std::string performer;
    std::uint64_t start = 0;   // first frame
    std::uint64_t length = 0;  // frames
};

// The spans of the tracks of `sheet` that lie in the image named `image_file`
// (its FILE line; all tracks when the sheet names one file only), for an
// image of `image_frames` frames at `sample_rate`. Each track runs from its
// INDEX 00 (its pregap, given to the track it precedes) or else its INDEX 01
// to the next track's start; track 1's pregap, or audio before its INDEX
// 01, is track 0. A time at or past the image's end, tracks out of order or
// overlapping, or no track in the image is a failure.
Result<std::vector<ImageSpan>> image_spans(const CueSheet& sheet, std::string_view image_file,
                                           std::uint64_t image_frames, std::uint32_t sample_rate);

// The same from a FLAC CUESHEET block's body (the bytes after its 4-byte
// block header): track offsets in samples, the lead-out track last.
Result<std::vector<ImageSpan>> flac_cuesheet_spans(std::string_view body,
                                                   std::uint64_t image_frames,
                                                   std::uint32_t sample_rate);

}  // namespace tonarium
