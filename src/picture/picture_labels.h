// What a picture says about its track besides the spectrogram: the name, the
// assessment and its reason, the model's verdict, the traces, the source,
// where the content stops and the frequencies the model's verdict rests on.
#pragma once

#include <optional>
#include <string>

#include "content/content_profile.h"
#include "record/verdict_table.h"

namespace tonarium {

struct PictureLabels {
    std::string name;  // the file name, shown as given (invalid UTF-8 is replaced)
    // The scanner's conclusion, which leads the title and colours the frame,
    // and its reason in plain words: "mp3, high bitrate, grid at 528".
    Assessment assessment = Assessment::undecided;
    std::string reason;
    Verdict verdict = Verdict::unknown;  // the model's own verdict, shown second
    int percent = -1;                    // probability of an MPEG or CDDA verdict, whole percent
    std::string codec;                   // the source's codec, e.g. "flac"; empty when unknown
    int bits = 0;                        // bits per sample of the source, 0 when unknown
    int detect_mode = 8;                 // S of -mS
    // Hz; 0 when the detector never fired, and then no mark is drawn.
    double max_probable_boundary_freq = 0.0;
    double hi_boundary_freq = 0.0;  // mean of the hi-boundary detections
    double hi_cut_freq = 0.0;       // mean of the hi-cut detections
    // The codec grid search: "mp3 grid at 528, score 67" when traces were
    // found; empty when the search did not run. traces_detected false with
    // a text shows it muted ("no codec trace").
    std::string traces;
    bool traces_detected = false;
    // What the track holds; without it (a record from before the content was
    // measured) every mark is drawn where its detector put it.
    std::optional<ContentProfile> content;
    std::string note;  // one line shown on the album sheet, e.g. why a track failed
};

// The model's verdict with the percentage where it has one: "MPEG 94%",
// "CDDA 62%", "unknown", "lossy" or "error".
std::string verdict_caption(const PictureLabels& labels);

// The model's verdict as secondary text, "model: MPEG 94%"; empty for a
// file the model never saw (lossy or unreadable).
std::string model_caption(const PictureLabels& labels);

// Where a mark may be drawn: the model's detectors fire on any fall, even on
// an empty band above the content, so a mark more than this far above where
// the content stops would point at nothing. The content meter and the
// detectors resolve the edge differently (bins of about 10 Hz, rows of the
// detectors' own spectra); half a kilohertz covers that and stays far below
// the kilohertz gaps between a band-limited master and a detector's guess.
constexpr double content_margin_hz = 500.0;

// A mark at `hz` lies within the content (or nothing is known of it).
bool within_content(const PictureLabels& labels, double hz);

// Where the content stops, as the picture labels it: "content stops at
// 10.7 kHz", "content stops at 16.0 kHz, wall", "no wall, content to
// 22.0 kHz", "digital silence"; empty when nothing is known.
std::string content_caption(const PictureLabels& labels, double nyquist_hz);

// The content stops this far or more below the top of the spectrum: it is
// drawn as a line at its row, else only named.
bool content_stops_below(const PictureLabels& labels, double nyquist_hz);

}  // namespace tonarium
