// Golden runs: the complete verbose report of a set of tracks, and the exact
// bits of the analysis behind it, compared with files checked in under
// tests/golden/expected/. They guard the speed work on the transform and the
// block analysis, which must not move a single bit of any result.
//
// When a change of the numbers is intended, regenerate the files with
//     TONARIUM_UPDATE_GOLDEN=1 ctest --test-dir build -R Golden
// and review the difference before committing it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/block_analysis.h"
#include "analysis/real_spectrum.h"
#include "decision/evaluate_track.h"
#include "decision/track_result.h"
#include "dsp/simd_path.h"
#include "engine/analysis_context.h"
#include "support/run_tool.h"
#include "support/wav_writer.h"

namespace tonarium {
namespace {

using test::Bytes;

const std::string expected_dir = std::string(TONARIUM_SOURCE_DIR) + "/tests/golden/expected/";

bool updating()
{
    const char* flag = std::getenv("TONARIUM_UPDATE_GOLDEN");
    return flag != nullptr && std::strcmp(flag, "1") == 0;
}

// Compares with the checked-in file, naming the first line that differs, or
// rewrites the file when an update is asked for.
void expect_golden(const std::string& name, const std::string& actual)
{
    const std::string path = expected_dir + name;
    if (updating()) {
        test::write_file(path, Bytes(actual.begin(), actual.end()));
        return;
    }
    const Bytes bytes = test::read_file(path);
    const std::string expected(bytes.begin(), bytes.end());
    ASSERT_FALSE(expected.empty())
        << "missing " << path << "; create it with TONARIUM_UPDATE_GOLDEN=1";
    if (actual == expected)
        return;
    std::istringstream a(actual);
    std::istringstream e(expected);
    std::string la;
    std::string le;
    for (int line = 1;; ++line) {
        const bool more_a = static_cast<bool>(std::getline(a, la));
        const bool more_e = static_cast<bool>(std::getline(e, le));
        if (!more_a && !more_e)
            break;
        if (!more_a || !more_e || la != le) {
            ADD_FAILURE() << name << " differs at line " << line
                          << "\n  expected: " << (more_e ? le : "(end)")
                          << "\n  actual:   " << (more_a ? la : "(end)");
            return;
        }
    }
    ADD_FAILURE() << name << " differs (line ends or the final newline)";
}

// Rounds and clips at +-32767, as a hot master does: the negative peaks land
// on -32767, which the analysis repairs.
std::int16_t clip_sample(double v)
{
    return static_cast<std::int16_t>(std::clamp(std::round(v), -32767.0, 32767.0));
}

// Something like a loud pop master: a cycle of three-voice chords of
// band-limited sawtooth tones (every harmonic up to the Nyquist frequency,
// falling 6 dB per octave) with vibrato, a little hiss, clipping, and 0.6 s
// of digital silence in the middle, whose blocks the analysis rejects.
std::vector<std::int16_t> music(int channels, int frames, double rate)
{
    constexpr std::array<std::array<double, 3>, 4> chords = {{
        {220.00, 277.18, 329.63},
        {196.00, 246.94, 293.66},
        {174.61, 220.00, 261.63},
        {164.81, 207.65, 246.94},
    }};
    const std::vector<std::int16_t> hiss = test::white_noise(channels, frames, 40.0, 5u);
    const int chord_frames = static_cast<int>(rate / 2.0);
    const int silence_from = static_cast<int>(rate * 1.5);
    const int silence_to = static_cast<int>(rate * 2.1);
    std::array<double, 3> phase{};
    std::vector<std::int16_t> out(static_cast<std::size_t>(channels * frames));
    for (int t = 0; t < frames; ++t) {
        const auto& chord = chords[static_cast<std::size_t>(t / chord_frames % 4)];
        const double since = (t % chord_frames) / rate;
        const double envelope = 0.6 + 0.4 * std::exp(-3.0 * since);
        std::array<double, 3> voice{};
        for (std::size_t v = 0; v < 3; ++v) {
            const double vibrato = 1.0 + 0.006 * std::sin(2.0 * std::numbers::pi * 5.5 * t / rate +
                                                          static_cast<double>(v));
            phase[v] += 2.0 * std::numbers::pi * chord[v] * vibrato / rate;
            // sin(k phase) by the Chebyshev recurrence, k = 1 .. below Nyquist.
            const double s1 = std::sin(phase[v]);
            const double twice_cos = 2.0 * std::cos(phase[v]);
            double previous = 0.0;
            double current = s1;
            double sum = 0.0;
            for (int k = 1; k * chord[v] < rate / 2.0; ++k) {
                sum += current / k;
                const double next = twice_cos * current - previous;
                previous = current;
                current = next;
            }
            voice[v] = sum;
        }
        const bool silent = t >= silence_from && t < silence_to;
        for (int ch = 0; ch < channels; ++ch) {
            // Each voice panned differently between the channels.
            const double left = ch % 2 == 0 ? 1.0 : 0.0;
            const double mix =
                (0.4 + 0.6 * left) * voice[0] + 0.7 * voice[1] + (1.0 - 0.6 * left) * voice[2];
            const auto k = static_cast<std::size_t>(t * channels + ch);
            out[k] = silent ? std::int16_t{0} : clip_sample(9000.0 * envelope * mix + hiss[k]);
        }
    }
    return out;
}

struct Track {
    const char* name;
    std::string path;
};

// The generated tracks, made once per test program, then the two examples.
class Golden : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new test::TempDir;
        const auto add = [](const char* name, int channels, std::uint32_t rate,
                            const std::vector<std::int16_t>& samples) {
            test::WavLayout layout;
            layout.channels = static_cast<std::uint16_t>(channels);
            layout.sample_rate = rate;
            tracks.push_back({name, dir->file(name)});
            test::write_file(tracks.back().path, test::make_wav(layout, samples));
        };
        add("music.wav", 2, 44100, music(2, 4 * 44100, 44100.0));
        add("noise.wav", 2, 44100, test::white_noise(2, 3 * 44100, 10000.0, 11u));
        add("lowpass-16k.wav", 2, 44100, test::lowpassed_noise(2, 3 * 44100, 20000.0, 16000.0, 3u));
        add("music-mono.wav", 1, 44100, music(1, 3 * 44100, 44100.0));
        add("lowpass-20k-48k.wav", 2, 48000,
            test::lowpassed_noise(2, 3 * 48000, 20000.0, 20000.0, 7u, 48000.0));
        for (const char* name : {"noise-cd.wav", "noise-mp3.wav"})
            tracks.push_back({name, std::string(TONARIUM_SOURCE_DIR) + "/examples/" + name});
    }
    static void TearDownTestSuite()
    {
        tracks.clear();
        delete dir;
        dir = nullptr;
    }

    static test::TempDir* dir;
    static std::vector<Track> tracks;
};

test::TempDir* Golden::dir = nullptr;
std::vector<Track> Golden::tracks;

// The vector paths of the analysis this build and this processor can run,
// scalar first: each must give every bit of the golden files.
std::vector<SimdPath> supported_paths()
{
    std::vector<SimdPath> paths;
    for (const SimdPath p : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
        if (p <= best_simd_path())
            paths.push_back(p);
    }
    return paths;
}

// All tracks in one run, so that whatever a track leaves in the analysis
// state would show in the next one, with the set conclusion at the end.
void expect_verbose_reports(const std::vector<Track>& tracks, const std::string& label)
{
    struct Case {
        const char* expected_file;
        const char* mode;  // empty: the default detect mode
    };
    for (const Case& c : {Case{"report-m0.txt", "-m0"}, Case{"report-default.txt", ""}}) {
        SCOPED_TRACE(label + c.expected_file);
        std::vector<std::string> args = {"-v", "-d"};
        if (*c.mode != '\0')
            args.emplace_back(c.mode);
        for (const Track& t : tracks)
            args.push_back(t.path);
        const test::ToolRun run = test::run_tool(args);
        EXPECT_EQ(run.status, 0) << c.expected_file;
        expect_golden(c.expected_file, run.out);
    }
}

TEST_F(Golden, VerboseReports)
{
    expect_verbose_reports(tracks, "");
}

// The tool on each vector path in turn, chosen with TONARIUM_SIMD.
TEST_F(Golden, VerboseReportsOnEverySimdPath)
{
    for (const SimdPath p : supported_paths()) {
        ::setenv("TONARIUM_SIMD", simd_path_name(p), 1);
        expect_verbose_reports(tracks, std::string("TONARIUM_SIMD=") + simd_path_name(p) + ": ");
    }
    ::unsetenv("TONARIUM_SIMD");
}

// Blocks analysed on several threads: every byte on both streams and the
// status are those of one thread, for files and for standard input.
TEST_F(Golden, SameOutputOnEveryThreadCount)
{
    const auto run_with = [](const char* threads, const std::vector<std::string>& args,
                             const std::string& input) {
        ::setenv("TONARIUM_THREADS", threads, 1);
        test::ToolRun run = test::run_tool(args, input);
        ::unsetenv("TONARIUM_THREADS");
        return run;
    };
    for (const char* mode : {"-m0", "-m8", "-m40"}) {
        std::vector<std::vector<std::string>> runs;  // argument lists
        std::vector<std::string> inputs;
        std::vector<std::string> all = {"-v", "-d", mode};
        for (const Track& t : tracks)
            all.push_back(t.path);
        runs.push_back(all);
        inputs.emplace_back();
        for (const Track& t : tracks) {
            runs.push_back({"-v", mode, "--"});
            inputs.push_back(t.path);
        }
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const test::ToolRun one = run_with("1", runs[r], inputs[r]);
            ASSERT_EQ(one.status, 0) << mode << " " << inputs[r];
            for (const char* threads : {"2", "3", "8"}) {
                const test::ToolRun many = run_with(threads, runs[r], inputs[r]);
                EXPECT_EQ(many.out, one.out) << mode << " " << threads << " threads " << inputs[r];
                EXPECT_EQ(many.err, one.err) << mode << " " << threads << " threads " << inputs[r];
                EXPECT_EQ(many.status, one.status) << mode << " " << threads << " threads";
            }
            if (r == 0 && std::string(mode) == "-m0")
                expect_golden("report-m0.txt", one.out);
        }
    }
}

// The exact bits behind the reports, which print only seven digits: every
// spectrum and magnitude array of every channel of every analysed block,
// the accumulators, and every field of the track result.

std::uint64_t bits_of(double v)
{
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// FNV-1a over 64-bit words, with a shift that carries the high bits down
// again. Every step is invertible, so a change in one value always shows.
struct Hash {
    std::uint64_t value = 0xcbf29ce484222325u;
    void add(double v)
    {
        value ^= bits_of(v);
        value *= 0x100000001b3u;
        value ^= value >> 31;
    }
    void add(const double* v, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            add(v[i]);
    }
};

// Both spectral arrays as far as they are results: the spectrum without
// index n/2, which holds none, and the whole magnitude array.
void add_spectra(Hash& h, const AnalysisContext& c)
{
    for (std::size_t m = 0; m < block_length; ++m) {
        if (m == half_block)
            continue;
        h.add(c.block.spectrum[m].re);
        h.add(c.block.spectrum[m].im);
    }
    h.add(c.block.magnitude.data(), c.block.magnitude.size());
}

std::string hex(double v)
{
    std::array<char, 40> text{};
    std::snprintf(text.data(), text.size(), "%a", v);
    return text.data();
}

std::string hex(std::uint64_t v)
{
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "%016llx", static_cast<unsigned long long>(v));
    return text.data();
}

struct WavData {
    unsigned channels = 0;
    std::uint32_t rate = 0;
    std::vector<std::int16_t> samples;  // everything after the "data" chunk header
};

// Just enough of a WAV reader for the well-formed files of this test.
WavData parse_wav(const Bytes& b)
{
    const auto u16 = [&b](std::size_t at) { return static_cast<unsigned>(b[at] | b[at + 1] << 8); };
    const auto u32 = [&](std::size_t at) { return u16(at) | std::uint32_t{u16(at + 2)} << 16; };
    WavData wav;
    wav.channels = u16(22);
    wav.rate = u32(24);
    std::size_t at = 20 + u32(16);
    while (at + 8 <= b.size() && std::memcmp(&b[at], "data", 4) != 0)
        at += 8 + u32(at + 4);
    for (at += 8; at + 1 < b.size(); at += 2)
        wav.samples.push_back(static_cast<std::int16_t>(u16(at)));
    return wav;
}

// The bits of every track on the current vector path.
std::string analysis_bits(const std::vector<Track>& tracks)
{
    auto context = std::make_unique<AnalysisContext>();
    auto scratch = std::make_unique<AnalysisContext>();
    init_set_scores(context->set);
    std::ostringstream out;
    for (const int mode : {0, 8}) {
        for (const Track& t : tracks) {
            const WavData wav = parse_wav(test::read_file(t.path));
            EXPECT_GT(wav.channels, 0u) << t.name;
            if (wav.channels == 0)
                return {};
            reset_track(context->track);
            // Fed as the reader feeds a file: a block, then a seek past
            // mode * 4096 frames; a short last block keeps the tail of the
            // block before it.
            std::array<std::int16_t, block_length> block{};
            const std::size_t stride =
                block_length + static_cast<std::size_t>(mode) * 4096 * wav.channels;
            const int step = static_cast<int>(wav.channels);
            Hash own_path;    // each channel through the public steps
            Hash block_path;  // the last channel as analyse_block leaves it
            int blocks = 0;
            for (std::size_t at = 0; at < wav.samples.size(); at += stride) {
                const std::size_t count =
                    std::min<std::size_t>(block_length, wav.samples.size() - at);
                std::copy_n(wav.samples.begin() + static_cast<std::ptrdiff_t>(at), count,
                            block.begin());
                for (int ch = 0; ch < step; ++ch) {
                    const int n = extract_channel(block.data() + ch, block_length - ch, step,
                                                  scratch->block.channel_samples.data());
                    condition_channel(scratch->block.channel_samples.data(),
                                      scratch->block.spectrum.data(), n);
                    real_spectrum(scratch->block.spectrum.data(), scratch->block.magnitude.data(),
                                  block_length);
                    add_spectra(own_path, *scratch);
                }
                analyse_block(context->block, context->track, block.data(), block_length, wav.rate,
                              wav.channels);
                add_spectra(block_path, *context);
                ++blocks;
            }
            const std::string key = std::string(t.name) + " -m" + std::to_string(mode) + " ";
            Hash sums;
            sums.add(context->track.log_spectrum_sum.data(), half_block);
            sums.add(context->track.log_spectrum_sq_sum.data(), half_block);
            Hash hists;
            for (const auto* h :
                 {&context->track.hi_boundary_hist, &context->track.lo_boundary_hist,
                  &context->track.hi_cut_hist, &context->track.lo_cut_hist})
                hists.add(h->data(), h->size());
            out << key << "blocks " << blocks << " spectra " << context->track.spectrum_count
                << "\n"
                << key << "channel spectra " << hex(own_path.value) << "\n"
                << key << "block spectra " << hex(block_path.value) << "\n"
                << key << "log spectrum sums " << hex(sums.value) << "\n"
                << key << "histograms " << hex(hists.value) << "\n";

            TrackResult r{};
            evaluate_track(context->track, context->evaluation, context->set, r);
            out << key << "result";
            for (const double v :
                 {r.hi_boundary_freq, r.lo_boundary_freq, r.hi_cut_freq, r.lo_cut_freq,
                  r.max_probable_boundary_freq, r.phase_nonlinearity, r.hi_boundary_total,
                  r.lo_boundary_total, r.hi_cut_total, r.lo_cut_total, r.stage_probability[0],
                  r.stage_probability[1], static_cast<double>(r.verdict)})
                out << " " << hex(v);
            out << " " << r.stage_count << "\n";
        }
    }
    out << "set scores " << hex(context->set.set_score_mpeg) << " "
        << hex(context->set.set_score_cdda) << "\n";
    return out.str();
}

// The same bits on every vector path, chosen in-process; the path the
// process started with is put back afterwards.
TEST_F(Golden, AnalysisBits)
{
    const SimdPath before = simd_path();
    for (const SimdPath p : supported_paths()) {
        SCOPED_TRACE(std::string("path ") + simd_path_name(p));
        set_simd_path(p);
        EXPECT_EQ(simd_path(), p);
        expect_golden("analysis-bits.txt", analysis_bits(tracks));
    }
    set_simd_path(before);
}

}  // namespace
}  // namespace tonarium
