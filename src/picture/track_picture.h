// The picture of one checked track: its spectrogram with time and frequency
// axes, a colour bar in dB, marks at the frequencies the model's verdict
// rests on (where there is content to rest on) and where the content stops,
// a frame in the assessment's colour, and three title lines: the assessment
// with its reason and the model's verdict, the file and its source, the
// traces and the content.
#pragma once

#include <optional>
#include <string>

#include "failure/result.h"
#include "picture/picture_labels.h"
#include "picture/spectrogram.h"
#include "picture/spectrogram_builder.h"

namespace tonarium {

// Where a spectrogram of the given size sits in its picture, and the
// picture's size: the margins around it are fixed.
struct TrackPictureLayout {
    int width, height;   // of the whole picture
    int plot_x, plot_y;  // top-left pixel of the spectrogram
};
TrackPictureLayout track_picture_layout(int columns, int rows);

// Writes the picture as a PNG file at `path` (the folder must exist).
// Returns success once written; otherwise what went wrong, and no file is
// left behind. A spectrogram without columns (a track without audio) fails.
Status write_track_picture(const std::string& path, const Spectrogram& spectrogram,
                           const PictureLabels& labels);

}  // namespace tonarium
