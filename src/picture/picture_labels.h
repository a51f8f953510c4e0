// What a picture says about its track besides the spectrogram: the name, the
// verdict, the source and the frequencies the verdict rests on.
#pragma once

#include <string>

#include "picture/verdict_table.h"

namespace tonarium {

struct PictureLabels {
    std::string name;  // the file name, shown as given (invalid UTF-8 is replaced)
    Verdict verdict = Verdict::unknown;
    int percent = -1;        // probability of an MPEG or CDDA verdict, whole percent
    std::string codec;       // the source's codec, e.g. "flac"; empty when unknown
    int bits = 0;            // bits per sample of the source, 0 when unknown
    int detect_mode = 8;     // S of -mS
    // Hz; 0 when the detector never fired, and then no mark is drawn.
    double max_probable_boundary_freq = 0.0;
    double hi_boundary_freq = 0.0;  // mean of the hi-boundary detections
    double hi_cut_freq = 0.0;       // mean of the hi-cut detections
    std::string note;  // one line shown on the album sheet, e.g. why a track failed
};

// The verdict's label, with the percentage where the verdict has one:
// "MPEG 94%", "CDDA 62%", "unknown", "lossy" or "error".
std::string verdict_caption(const PictureLabels& labels);

}  // namespace tonarium
