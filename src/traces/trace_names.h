// The words the records and tools print for a trace report's enumerations.
// Only writers call these; the detector and the tallies compare enumerators.
#pragma once

#include "traces/trace_report.h"

namespace tonarium {

const char* trace_codec_name(TraceCodec codec);         // "none", "aac", "mp3", "mp2", "vorbis"
const char* aac_window_name(AacWindow window);          // "sine", "kbd"
const char* bitrate_class_name(BitrateClass bitrate);   // "", "low", "medium", "high"

}  // namespace tonarium
