#include "traces/trace_names.h"

namespace tonarium {

const char* trace_codec_name(TraceCodec codec)
{
    switch (codec) {
    case TraceCodec::none:
        return "none";
    case TraceCodec::aac:
        return "aac";
    case TraceCodec::mp3:
        return "mp3";
    case TraceCodec::mp2:
        return "mp2";
    case TraceCodec::vorbis:
        return "vorbis";
    }
    return "none";
}

const char* aac_window_name(AacWindow window)
{
    switch (window) {
    case AacWindow::sine:
        return "sine";
    case AacWindow::kbd:
        return "kbd";
    }
    return "";
}

const char* bitrate_class_name(BitrateClass bitrate)
{
    switch (bitrate) {
    case BitrateClass::none:
        return "";
    case BitrateClass::low:
        return "low";
    case BitrateClass::medium:
        return "medium";
    case BitrateClass::high:
        return "high";
    }
    return "";
}

}  // namespace tonarium
