// Prints the quantization-trace detector's findings for 16-bit PCM WAV files,
// one tab-separated line per file, for studying how the score is distributed
// over genuine and decoded tracks:
//   traces_scores [--profile mp3|aac_sine|aac_kbd|vorbis | --grids | --opus | --ac3 | --wma] file.wav...
// With --profile, prints instead the first pass's near-zero share at every
// grid offset of that codec, one "offset share" line each. With --grids,
// every grid's own search: the path, then offset and score for AAC sine,
// AAC KBD, MP3, Vorbis and layer II. With --opus, --ac3 or --wma, the
// search for Opus's or AC-3's grid at 48 kHz (the file brought there from
// its own rate) or WMA's at the file's rate: the path, the offset, the score and the shares on the grid and off
// it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "record/finding_words.h"
#include "traces/grid_search.h"
#include "traces/layer2_grid.h"
#include "traces/trace_detector.h"

namespace {

struct Wav {
    unsigned channels = 0;
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;
};

std::uint32_t le32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::optional<Wav> read_wav(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    Wav wav;
    int bits = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        const std::uint32_t size = le32(bytes.data() + at + 4);
        const unsigned char* body = bytes.data() + at + 8;
        const std::size_t available = std::min<std::size_t>(size, bytes.size() - at - 8);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && available >= 16) {
            wav.channels = static_cast<unsigned>(body[2] | (body[3] << 8));
            wav.rate = le32(body + 4);
            bits = body[14] | (body[15] << 8);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            if (bits != 16 || wav.channels == 0)
                return std::nullopt;
            wav.samples.resize(available / 2);
            for (std::size_t i = 0; i < wav.samples.size(); ++i)
                wav.samples[i] = static_cast<std::int16_t>(body[2 * i] | (body[2 * i + 1] << 8));
            return wav;
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    std::optional<tonarium::GridKind> profile;
    int first = 1;
    const bool grids = argc > 1 && std::strcmp(argv[1], "--grids") == 0;
    const bool opus = argc > 1 && std::strcmp(argv[1], "--opus") == 0;
    const bool ac3 = argc > 1 && std::strcmp(argv[1], "--ac3") == 0;
    const bool wma = argc > 1 && std::strcmp(argv[1], "--wma") == 0;
    if (grids || opus || ac3 || wma)
        first = 2;
    if (argc > 2 && std::strcmp(argv[1], "--profile") == 0) {
        const std::string kind = argv[2];
        profile = kind == "mp3"       ? tonarium::GridKind::mp3
                  : kind == "aac_kbd" ? tonarium::GridKind::aac_kbd
                  : kind == "vorbis"  ? tonarium::GridKind::vorbis
                                      : tonarium::GridKind::aac_sine;
        first = 3;
    }
    const tonarium::TraceResources tools = tonarium::prepare_trace_detector();
    int status = 0;
    for (int i = first; i < argc; ++i) {
        const auto wav = read_wav(argv[i]);
        if (!wav) {
            std::fprintf(stderr, "%s: not a 16-bit PCM WAV file\n", argv[i]);
            status = 1;
            continue;
        }
        const std::size_t frames = wav->samples.size() / wav->channels;
        auto detector = tonarium::make_trace_detector(wav->channels, frames);
        // Chunks of a decoder's typical size.
        for (std::size_t at = 0; at < frames; at += 4608)
            tonarium::feed_traces(detector, wav->samples.data() + at * wav->channels,
                                  std::min<std::size_t>(4608, frames - at));
        if (profile) {
            const auto shares =
                tonarium::first_pass_shares(tools, tonarium::trace_signals(detector), *profile);
            for (std::size_t o = 0; o < shares.size(); ++o)
                std::printf("%zu %.5f\n", o, shares[o]);
            continue;
        }
        if (grids) {
            const auto signals = tonarium::trace_signals(detector);
            std::printf("%s", argv[i]);
            for (const auto kind : {tonarium::GridKind::aac_sine, tonarium::GridKind::aac_kbd,
                                    tonarium::GridKind::mp3, tonarium::GridKind::vorbis}) {
                const tonarium::GridResult g = tonarium::search_grid(tools, signals, kind);
                std::printf("\t%d\t%.2f\t%.2f\t%.2f", g.offset, g.score, g.first_pass_z, g.quick_z);
            }
            const tonarium::GridResult g = tonarium::search_layer2_grid(tools, signals);
            std::printf("\t%d\t%.2f\t%.2f\n", g.offset, g.score, g.first_pass_z);
            continue;
        }
        if (opus || ac3 || wma) {
            const tonarium::TraceReport r =
                opus  ? tonarium::finish_opus_traces(tools, detector, wav->rate)
                : ac3 ? tonarium::finish_ac3_traces(tools, detector, wav->rate)
                      : tonarium::finish_wma_traces(tools, detector, wav->rate);
            std::printf("%s\t%d\t%.2f\t%.4f\t%.4f\n", argv[i], r.grid ? r.grid->offset : -1,
                        r.score, r.grid_zero_share, r.reference_zero_share);
            continue;
        }
        const tonarium::TraceReport r = tonarium::finish_traces(tools, detector);
        const char* codec = r.grid ? tonarium::trace_codec_name(r.grid->codec) : "";
        const char* window =
            r.grid && r.grid->window ? tonarium::aac_window_name(*r.grid->window) : "";
        std::printf("%s\t%s\t%d\t%s\t%.2f\t%d\t%.4f\t%.4f\t%s\n", argv[i], codec,
                    r.grid ? r.grid->offset : -1, window, r.score, r.detected ? 1 : 0,
                    r.grid_zero_share, r.reference_zero_share,
                    tonarium::bitrate_class_name(r.bitrate_class));
    }
    return status;
}
