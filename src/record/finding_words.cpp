/*
 * Turns the detectors' typed findings into the fixed words shown for them. The name functions map
 * an enumerator to a static string; the phrase functions format into a local buffer and return a
 * string of their own, empty when there is nothing to tell. No state is kept between calls. A
 * phrase takes its codec and rate words from the helpers here, so one spelling serves them all.
 */
#include "record/finding_words.h"

#include <array>
#include <cstdint>
#include <cstdio>

namespace tonarium {

namespace {

std::string kilohertz(double hz)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kHz", hz / 1000.0);
    return text;
}

// Whole kilohertz drop the decimal and other rates keep one digit: 96000 gives "96 kHz", 44100
// gives "44.1 kHz".
std::string rate_words(std::uint32_t rate)
{
    char text[32];
    if (rate % 1000 == 0)
        std::snprintf(text, sizeof text, "%u kHz", rate / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f kHz", rate / 1000.0);
    return text;
}

}  // namespace

const char* trace_codec_name(TraceCodec codec)
{
    // There is no default label, so a compiler that checks enum switches can point out a codec
    // added later and not named here.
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
    case TraceCodec::opus:
        return "opus";
    case TraceCodec::ac3:
        return "ac3";
    case TraceCodec::wma:
        return "wma";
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

std::string trace_label(const TraceReport& traces)
{
    // An empty grid has to leave first: the format below dereferences it.
    if (!traces.grid)
        return {};
    if (!traces.detected)
        return no_codec_trace;
    std::array<char, 96> text{};
    std::snprintf(text.data(), text.size(), "%s grid at %d, score %.0f",
                  trace_codec_name(traces.grid->codec), traces.grid->offset, traces.score);
    return text.data();
}

std::string hires_words(const HiresFindings& f)
{
    std::string words;
    if (f.padded())
        words = "padded: " + std::to_string(f.container_bits) + "-bit container, " +
                std::to_string(f.bits_used) + " bits used";
    // Both findings can hold at once; the upsampled phrase then follows the padded one after a
    // comma.
    if (f.upsampled()) {
        std::string up = "upsampled: ";
        // The mirror image is preferred as evidence. It starts above half the source rate, so
        // 48000 gives "24.0 kHz". The source rate is dereferenced untested, so upsampled() must
        // imply that it is set.
        if (f.image_db) {
            char text[96];
            std::snprintf(text, sizeof text, "mirror image above %s at %.0f dB",
                          kilohertz(*f.source_rate / 2.0).c_str(), *f.image_db);
            up += text;
        } else {
            up += "content stops at " + kilohertz(f.content_to_hz.value_or(0.0));
        }
        up += " in a " + rate_words(f.sample_rate) + " file, probably from " +
              rate_words(*f.source_rate);
        words += (words.empty() ? "" : ", ") + up;
    }
    return words;
}

std::string claim_words(const LossyClaim& claim)
{
    if (!claim.source_kbps || !claim.content_to_hz)
        return {};
    char text[160];
    std::snprintf(text, sizeof text,
                  "%.0f kbit/s %s whose content stops at %.1f kHz: made from a source of "
                  "about %d kbit/s",
                  claim.declared_kbps, claim.codec.c_str(), *claim.content_to_hz / 1000.0,
                  *claim.source_kbps);
    return text;
}

}  // namespace tonarium
