// The words every output uses for the detectors' findings: the names of a
// trace report's enumerations, and the phrases a reason leads with for the
// hi-res and lossy-claim findings. The detectors report typed findings and
// write no words; the assessment, the writers, the pictures and the page
// read these.
#pragma once

#include <string>

#include "integrity/findings.h"
#include "traces/trace_report.h"

namespace tonarium {

const char* trace_codec_name(
    TraceCodec codec);  // "none", "aac", "mp3", "mp2", "vorbis", "opus", "ac3", "wma"
const char* aac_window_name(AacWindow window);         // "sine", "kbd"
const char* bitrate_class_name(BitrateClass bitrate);  // "", "low", "medium", "high"

// The end of a reason whose trace search found no grid.
inline constexpr const char* no_codec_trace = "no codec trace";

// What a picture says of the traces: "mp3 grid at 528, score 67" for a grid
// found; "no codec trace" when the search ran and its best grid stayed below
// the threshold; empty when the track was too short to search.
std::string trace_label(const TraceReport& traces);

// The words the reason leads with: "padded: 24-bit container, 16 bits used",
// "upsampled: content stops at 21.0 kHz in a 96 kHz file, probably from
// 44.1 kHz"; empty when neither.
std::string hires_words(const HiresFindings& findings);

// "320 kbit/s mp3 whose content stops at 16.0 kHz: made from a source of
// about 128 kbit/s"; empty when the claim holds.
std::string claim_words(const LossyClaim& claim);

}  // namespace tonarium
