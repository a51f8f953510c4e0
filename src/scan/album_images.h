// Album images: one lossless file holding a whole album, with a cue sheet
// that says where its tracks lie. Each image found with a usable cue is
// checked as its tracks, one record each, beside a record of its own for
// what belongs to the whole file.
//
// A cue is found for an image `D/album.flac` as rippers write them:
// `D/album.cue`, `D/album.flac.cue`, or any `D/*.cue` whose FILE line names
// `album.flac`; else a FLAC file's own CUESHEET block.
//
// A cue of several FILE lines (a file per track, as most rips with a cue are
// kept) is the track list of its folder's album: the files it names come in
// its order, numbered and titled by it, each checked whole; a file it names
// that is not there is a record of its own, an error in the track's place. A cue that names one
// file is taken for the image beside it whatever that FILE line says (a rip
// converted to another format keeps its old cue). A file the cue gives one
// track is no image and is checked whole.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "record/track_record.h"
#include "scan/input_list.h"

namespace tonarium {

// Extensions of the lossless formats images are kept in.
bool is_image_extension(const std::string& extension);

// Whether the results store holds a current record of the file checked
// as a file of its own, by a scan that looked for its cue sheets: then its
// FLAC header need not be read again for a CUESHEET block.
using CheckedPlain = std::function<bool(const ScanInput&)>;

// Replaces every image with a usable cue in `inputs` by the image's own
// entry followed by one entry per track (track 0 first when audio comes
// before track 1), all of one album, the image's path. A cue that cannot be
// used leaves the image whole, with a note saying why.
void expand_album_images(std::vector<ScanInput>& inputs, const CheckedPlain& checked = {});

// Whether the record of `input`, checked whole with cue sheets unread
// (--no-cue), may be kept in the store: not when it is a FLAC file with a
// CUESHEET block, whose record a scan reading cues would take for its own.
bool keepable_without_cues(const ScanInput& input);

// A record for `input`, a file a cue of several files lists as one track:
// the cue's number and names, and the length the record read.
void place_whole_file_track(TrackRecord& record, const ScanInput& input);

// The audio before track 1 of an image, track 0, found to hold no sound:
// no track of the album, so left out of the output.
bool silent_hidden_track(const TrackRecord& record);

// A FLAC file's STREAMINFO and CUESHEET, from the metadata blocks before
// its audio.
struct FlacHeader {
    std::uint32_t sample_rate = 0;
    std::uint64_t total_frames = 0;       // 0 when the encoder did not know
    std::optional<std::string> cuesheet;  // the CUESHEET block's body, when there is one
};
std::optional<FlacHeader> read_flac_header(const std::string& path);

}  // namespace tonarium
