// Draws the pictures of docs/pictures from the two bundled example tracks: the
// picture of noise-mp3.wav (noise-mp3.png) and the album sheet of both
// (examples-album.png). The model's labels are what `tonarium -v` reports
// for them at the default detect mode; the assessment and the traces are
// what `tonarium-scan` finds (the MP3 grid at 528 in noise-mp3.wav).
//
//     tonarium_picture_examples examples docs/pictures

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture/album_sheet.h"
#include "picture/spectrogram_builder.h"
#include "picture/track_picture.h"

namespace {

struct Wav {
    std::uint32_t sample_rate = 0;
    unsigned channels = 0;
    std::vector<std::int16_t> samples;
};

std::uint32_t little_endian(const std::vector<unsigned char>& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// Just enough of RIFF/WAVE for the two examples: 16-bit PCM, chunks in any order.
bool read_wav(const std::string& path, Wav& wav)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    int bits = 0;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::size_t size = little_endian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        const std::size_t end = std::min(bytes.size(), body + size);
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16) {
            wav.channels = little_endian(bytes, body + 2, 2);
            wav.sample_rate = little_endian(bytes, body + 4, 4);
            bits = static_cast<int>(little_endian(bytes, body + 14, 2));
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            for (std::size_t i = body; i + 1 < end; i += 2)
                wav.samples.push_back(static_cast<std::int16_t>(little_endian(bytes, i, 2)));
        }
        at = body + size + (size & 1);
    }
    return bits == 16 && wav.channels > 0 && wav.sample_rate > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace tonarium;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s EXAMPLES_DIR OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string examples = argv[1];
    const std::string output = argv[2];

    struct Example {
        const char* file;
        Assessment assessment;
        const char* reason;
        const char* traces;  // the grid search's label, "no codec trace" when it found none
        bool traces_detected;
        Verdict verdict;
        int percent;
        double max_probable, hi_boundary, hi_cut;
    };
    const Example table[] = {
        {"noise-cd.wav", Assessment::genuine, "", "no codec trace", false, Verdict::cdda, 62,
         21934.0, 21491.0, 21990.0},
        {"noise-mp3.wav", Assessment::transcode, "mp3, high bitrate, grid at 528",
         "mp3 grid at 528, score 139", true, Verdict::mpeg, 94, 18166.0, 18094.29, 19085.43},
    };

    std::vector<SheetTrack> sheet;
    for (const Example& e : table) {
        Wav wav;
        if (!read_wav(examples + "/" + e.file, wav)) {
            std::fprintf(stderr, "%s: not a 16-bit WAV file\n", e.file);
            return 1;
        }
        auto made = make_spectrogram_builder(wav.sample_rate, wav.channels);
        if (!made) {
            std::fprintf(stderr, "%s: %s\n", e.file, made.error().reason.c_str());
            return 1;
        }
        SpectrogramBuilder& builder = *made;
        // In decoder-sized chunks, as the scanner feeds it.
        const std::size_t frames = wav.samples.size() / wav.channels;
        for (std::size_t done = 0; done < frames; done += 1152)
            add_frames(builder, wav.samples.data() + done * wav.channels,
                       std::min<std::size_t>(1152, frames - done));
        const Spectrogram spectrogram = finish_spectrogram(builder);

        PictureLabels labels;
        labels.name = e.file;
        labels.assessment = e.assessment;
        labels.reason = e.reason;
        labels.traces = e.traces;
        labels.traces_detected = e.traces_detected;
        labels.verdict = e.verdict;
        labels.percent = e.percent;
        labels.codec = "pcm_s16le";
        labels.bits = 16;
        labels.detect_mode = 8;
        labels.max_probable_boundary_freq = e.max_probable;
        labels.hi_boundary_freq = e.hi_boundary;
        labels.hi_cut_freq = e.hi_cut;
        if (e.verdict == Verdict::mpeg) {
            if (const auto drawn =
                    write_track_picture(output + "/noise-mp3.png", spectrogram, labels);
                !drawn) {
                std::fprintf(stderr, "noise-mp3.png: %s\n", drawn.error().reason.c_str());
                return 1;
            }
        }
        sheet.push_back({labels, shrink_spectrogram(spectrogram, sheet_thumbnail_shape.columns,
                                                    sheet_thumbnail_shape.rows)});
    }
    if (const auto drawn = write_album_sheet(output + "/examples-album.png", "examples", sheet);
        !drawn) {
        std::fprintf(stderr, "examples-album.png: %s\n", drawn.error().reason.c_str());
        return 1;
    }
    return 0;
}
