// The contact sheet of an album: a small spectrogram of every track in a
// grid, each framed and captioned in the colour and word of its assessment,
// so one transcode among genuine tracks stands out at a glance; the heading
// counts the assessments, worst first.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "failure/result.h"
#include "picture/picture_labels.h"
#include "picture/spectrogram.h"
#include "picture/spectrogram_builder.h"

namespace tonarium {

// The size of the spectrograms on the sheet. Shrinking a track's spectrogram
// to this as soon as its own picture is written keeps an album's worth in a
// few hundred kilobytes.
constexpr SpectrogramShape sheet_thumbnail_shape{256, 128};

struct SheetTrack {
    PictureLabels labels;
    // Any size (shrunk to sheet_thumbnail_shape when it differs); without
    // columns the cell says "no picture", as for a track that failed.
    Spectrogram thumbnail;
};

// Writes the sheet as a PNG file at `path`: `title` (the album's folder) on
// top, then the tracks in the given order, four to a row. Fails for an empty
// list, and like write_track_picture.
Status write_album_sheet(const std::string& path, const std::string& title,
                         const std::vector<SheetTrack>& tracks);

}  // namespace tonarium
