// A track's assessment told in words a collector can act on, as every
// writer shows it beside the record (the JSON's `story`, `says`, `todo`,
// `strength` and `strength_word`). scan/plain_words.h makes it.
#pragma once

#include <optional>
#include <string>

namespace tonarium {

// The rows of the table, one per kind of story; their numbers stay fixed
// (the JSON's `story`).
enum class Story {
    genuine = 1,        // full band, no codec trace
    transcode = 2,      // a codec's frame grid found
    suspect_wall = 3,   // the spectrum stops in a wall, no codec trace
    suspect_model = 4,  // the model leans lossy on a full band, no codec trace
    damaged = 5,        // part of the file could not be read
    md5_mismatch = 6,   // read whole, but not the audio that was written
    unreadable = 7,     // could not be opened or decoded
    no_audio = 8,
    silence = 9,
    too_short = 10,
    narrow_band = 11,             // nothing above 11 kHz: too little to judge
    not_qualified = 12,           // the model could not tell
    lossy = 13,                   // a lossy file, not checked
    lossy_claim = 14,             // a lossy file made from a cheaper one
    other_rate = 15,              // undecided: not at 44.1 kHz, and no content to go by
    lossy_in_lossless_name = 16,  // a lossy stream in a file named as lossless
    album_image = 17,             // an image's own record: its tracks are checked one by one
};

struct PlainStory {
    Story story = Story::unreadable;
    std::string says;  // "decoded from an MP3 (about 128 kbit/s, by its low-pass)"
    std::string todo;  // "replace it from a lossless source"; empty: nothing to do
    // How strong the evidence behind a transcode, suspect or genuine track
    // is (see docs/tonarium-scan.md, "How strong the evidence is"); empty for the others,
    // whose assessment is a fact (the file could not be read) or no
    // judgement at all.
    std::optional<double> strength;
    std::string strength_word;  // "strong" or "weak"; empty with no strength
};

}  // namespace tonarium
