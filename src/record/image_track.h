// A track of an album image: one file holding a whole album, cut into its
// tracks by a cue sheet beside it or by the FLAC stream's own CUESHEET block.
#pragma once

#include <cstdint>
#include <string>

namespace tonarium {

struct ImageTrack {
    // The cue sheet's path as the scan found it, or "embedded" for a FLAC
    // CUESHEET block.
    std::string cue;
    int number = 0;  // as the cue gives it; 0 for the audio before track 1
    std::string title;
    std::string performer;
    std::uint64_t start = 0;   // the first frame in the image (samples per channel)
    std::uint64_t length = 0;  // frames

    bool operator==(const ImageTrack&) const = default;
};

// A track that is a file of its own, which a cue sheet of several FILE lines
// numbers and names: checked whole, its length known once it is read.
inline bool whole_file_track(const ImageTrack& track)
{
    return track.start == 0 && track.length == 0;
}

}  // namespace tonarium
