// An album image's records from one decode of it: the image's own record
// (its MD5 signature, whether it reads to its end) and each of its tracks',
// every track's meters fed in turn as the decode crosses its marks.
#pragma once

#include <optional>
#include <vector>

#include "scan/scan_track.h"

namespace tonarium {

// The records, in the order of the entries, and how many of the image's
// tracks were read each by itself.
struct ImageScan {
    std::vector<ScannedTrack> tracks;
    std::size_t read_alone = 0;
};

// `entries` are the image's own entry followed by entries of its tracks
// (ScanInput::image_track), in the image's order: the records come back in
// the same order. Images the one decode cannot serve (a codec whose frames
// carry no dependable place, tracks out of order, a decode that meets a
// fault) have the tracks concerned checked each by itself, as scan_input
// does, with the same records. Empty when `stop` was raised first.
std::optional<ImageScan> scan_image(const std::vector<const ScanInput*>& entries,
                                    AnalysisContext& workspace, const ScanSettings& settings,
                                    BlockPipeline* pipeline = nullptr);

}  // namespace tonarium
