// Album images: one lossless file holding a whole album, with a cue sheet
// that says where its tracks lie. Each image found with a usable cue is
// checked as its tracks, one record each, beside a record of its own for
// what belongs to the whole file.
//
// A cue is found for an image `D/album.flac` as rippers write them:
// `D/album.cue`, `D/album.flac.cue`, or any `D/*.cue` whose FILE line names
// `album.flac`; else a FLAC file's own CUESHEET block. A cue that names one
// file is taken for the image beside it whatever that FILE line says (a rip
// converted to another format keeps its old cue). A file the cue gives one
// track is no image and is checked whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/track_record.h"
#include "scan/input_list.h"

namespace tonarium {

// Extensions of the lossless formats images are kept in.
bool is_image_extension(const std::string& extension);

// Replaces every image with a usable cue in `inputs` by the image's own
// entry followed by one entry per track (track 0 first when audio comes
// before track 1), all of one album, the image's path. A cue that cannot be
// used leaves the image whole, with a note saying why.
void expand_album_images(std::vector<ScanInput>& inputs);

// The audio before track 1 of an image, track 0, found to hold no sound:
// no track of the album, so left out of the output.
bool silent_hidden_track(const TrackRecord& record);

// A FLAC file's STREAMINFO and CUESHEET, from the metadata blocks before
// its audio.
struct FlacHeader {
    std::uint32_t sample_rate = 0;
    std::uint64_t total_frames = 0;  // 0 when the encoder did not know
    std::optional<std::string> cuesheet;  // the CUESHEET block's body, when there is one
};
std::optional<FlacHeader> read_flac_header(const std::string& path);

}  // namespace tonarium
