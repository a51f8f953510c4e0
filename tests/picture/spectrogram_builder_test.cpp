#include "picture/spectrogram_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "support/wav_writer.h"

namespace tonarium {
namespace {

SpectrogramBuilder builder_for(std::uint32_t rate, unsigned channels, SpectrogramShape shape = {})
{
    auto made = make_spectrogram_builder(rate, channels, shape);
    if (!made)
        ADD_FAILURE() << made.error().reason;
    return std::move(*made);
}

Spectrogram spectrogram_of(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                           unsigned channels, SpectrogramShape shape = {})
{
    SpectrogramBuilder b = builder_for(rate, channels, shape);
    add_frames(b, samples.data(), samples.size() / channels);
    return finish_spectrogram(b);
}

double level(const Spectrogram& s, int row, int column)
{
    return static_cast<double>(
        s.level_db[static_cast<std::size_t>(row) * static_cast<std::size_t>(s.columns) +
                   static_cast<std::size_t>(column)]);
}

// Mean power of a row over all columns, in dB.
double row_level(const Spectrogram& s, int row)
{
    double power = 0.0;
    for (int c = 0; c < s.columns; ++c)
        power += std::pow(10.0, 0.1 * level(s, row, c));
    return 10.0 * std::log10(power / s.columns);
}

double column_level(const Spectrogram& s, int column)
{
    double power = 0.0;
    for (int r = 0; r < s.rows; ++r)
        power += std::pow(10.0, 0.1 * level(s, r, column));
    return 10.0 * std::log10(power / s.rows);
}

int loudest_row(const Spectrogram& s)
{
    int best = 0;
    for (int r = 1; r < s.rows; ++r)
        if (row_level(s, r) > row_level(s, best))
            best = r;
    return best;
}

TEST(FrequencyRow, FollowsTheRowRuleAtTheEdges)
{
    struct Case {
        double hz;
        int row;
    };
    // 44.1 kHz, 441 rows: 50 Hz per row, row r ends at 22050 - 50 r Hz.
    const Case cases[] = {
        {22050.0, 0},   {30000.0, 0}, {22000.01, 0}, {22000.0, 1}, {21950.0, 2},
        {16000.0, 121}, {50.01, 439}, {50.0, 440},   {0.0, 440},   {-5.0, 440},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frequency_row(c.hz, 44100, 441), c.row) << c.hz << " Hz";
}

TEST(SpectrogramBuilder, PutsAToneOnTheRowOfItsFrequency)
{
    struct Case {
        std::uint32_t rate;
        unsigned channels;
        int tone_channel;  // the only channel that carries the tone; -1: all of them
        int rows;
        int row;  // the tone sits at the middle of this row
    };
    const Case cases[] = {
        {44100, 2, -1, 400, 0}, {44100, 2, -1, 400, 37}, {44100, 1, -1, 400, 399},
        {44100, 2, 1, 137, 50}, {8000, 1, -1, 400, 123}, {96000, 2, 0, 256, 200},
        {48000, 6, 5, 64, 10},
    };
    for (const Case& c : cases) {
        const double nyquist = c.rate / 2.0;
        const double hz = nyquist * (c.rows - c.row - 0.5) / c.rows;
        const auto tone = test::sine_wave(1, static_cast<int>(c.rate), hz, 8000.0, c.rate);
        std::vector<std::int16_t> samples(tone.size() * c.channels, 0);
        for (std::size_t t = 0; t < tone.size(); ++t)
            for (unsigned ch = 0; ch < c.channels; ++ch)
                if (c.tone_channel < 0 || ch == static_cast<unsigned>(c.tone_channel))
                    samples[t * c.channels + ch] = tone[t];
        const Spectrogram s = spectrogram_of(samples, c.rate, c.channels, {100, c.rows});
        ASSERT_EQ(s.rows, c.rows);
        EXPECT_EQ(loudest_row(s), c.row) << c.rate << " Hz rate, tone " << hz << " Hz";
        EXPECT_EQ(frequency_row(hz, c.rate, c.rows), c.row);
        // Mixed to mono: a tone in one channel of n is 1/n of the amplitude.
        const double expected_db =
            row_level(spectrogram_of(tone, c.rate, 1, {100, c.rows}), c.row) +
            (c.tone_channel < 0 ? 0.0 : 20.0 * std::log10(1.0 / c.channels));
        EXPECT_NEAR(row_level(s, c.row), expected_db, 0.01)
            << c.rate << " Hz rate, tone " << hz << " Hz";
    }
}

TEST(SpectrogramBuilder, GivesTheSamePictureWhateverTheChunkSizes)
{
    const auto samples = test::white_noise(2, 3 * 44100 + 77, 9000.0);
    const std::size_t frames = samples.size() / 2;
    const SpectrogramShape shape{120, 64};  // few columns, so the store merges
    const Spectrogram whole = spectrogram_of(samples, 44100, 2, shape);
    ASSERT_EQ(whole.columns, 120);
    EXPECT_DOUBLE_EQ(whole.seconds, static_cast<double>(frames) / 44100.0);

    for (std::size_t chunk :
         {std::size_t{1}, std::size_t{7}, std::size_t{1152}, std::size_t{65536}}) {
        SpectrogramBuilder b = builder_for(44100, 2, shape);
        add_frames(b, samples.data(), 0);
        for (std::size_t done = 0; done < frames; done += chunk)
            add_frames(b, samples.data() + 2 * done, std::min(chunk, frames - done));
        const Spectrogram s = finish_spectrogram(b);
        EXPECT_EQ(s.level_db, whole.level_db) << "chunks of " << chunk;
    }
}

TEST(SpectrogramBuilder, KeepsTimeInPlaceThroughMerges)
{
    // 60 s at 8 kHz: 468 transforms in a store of 200 columns. Silence for
    // the first 24 s, noise after: the edge belongs at 40% of the width.
    const std::uint32_t rate = 8000;
    std::vector<std::int16_t> samples(24 * rate, 0);
    const auto noise = test::white_noise(1, 36 * rate, 8000.0);
    samples.insert(samples.end(), noise.begin(), noise.end());
    const Spectrogram s = spectrogram_of(samples, rate, 1, {100, 64});
    ASSERT_EQ(s.columns, 100);
    int first_loud = -1;
    for (int c = 0; c < s.columns && first_loud < 0; ++c)
        if (column_level(s, c) > -90.0)
            first_loud = c;
    EXPECT_NEAR(first_loud, 40, 1);
    // The column of the edge holds transforms that straddle it.
    for (int c = first_loud + 2; c < s.columns; ++c)
        EXPECT_NEAR(column_level(s, c), column_level(s, s.columns - 1), 1.5) << "column " << c;
}

TEST(SpectrogramBuilder, KeepsItsMemoryForAnyLength)
{
    // Two hours of stereo at 8 kHz, fed as a decoder would. The store must
    // never grow or move, and merged columns must keep the level of the
    // noise: a merge that summed instead of averaging would show as a step.
    const std::uint32_t rate = 8000;
    const std::size_t total = 2 * 3600 * std::size_t{rate};
    SpectrogramBuilder b = builder_for(rate, 2);
    const float* store = b.store.data();
    const std::size_t store_size = b.store.size();
    const double* pending = b.pending.data();
    std::vector<std::int16_t> chunk(2 * 4608);
    std::uint32_t state = 12345;
    for (std::size_t done = 0; done < total;) {
        const std::size_t frames = std::min<std::size_t>(4608, total - done);
        for (std::size_t i = 0; i < 2 * frames; ++i) {
            state = state * 1664525u + 1013904223u;
            chunk[i] =
                static_cast<std::int16_t>((static_cast<std::int32_t>(state >> 16) - 32768) / 4);
        }
        add_frames(b, chunk.data(), frames);
        done += frames;
        ASSERT_LE(b.stored_columns, b.max_columns);
        ASSERT_EQ(b.store.data(), store);
        ASSERT_EQ(b.store.size(), store_size);
        ASSERT_EQ(b.pending.data(), pending);
    }
    EXPECT_EQ(b.max_columns, 2 * b.columns);
    const Spectrogram s = finish_spectrogram(b);
    EXPECT_DOUBLE_EQ(s.seconds, 7200.0);
    ASSERT_EQ(s.columns, SpectrogramShape{}.columns);
    const double first = column_level(s, 0);
    for (int c = 1; c < s.columns; ++c)
        ASSERT_NEAR(column_level(s, c), first, 0.5) << "column " << c;
}

TEST(SpectrogramBuilder, DrawsTracksShorterThanOneTransform)
{
    // 600 frames of a tone: less than one 1024-point transform, zero-padded.
    const std::uint32_t rate = 44100;
    const int rows = 200;
    const double hz = rate / 2.0 * (rows - 60 - 0.5) / rows;
    const Spectrogram s = spectrogram_of(test::sine_wave(2, 600, hz, 10000.0), rate, 2, {50, rows});
    ASSERT_EQ(s.columns, 50);
    EXPECT_EQ(loudest_row(s), 60);

    const Spectrogram none = spectrogram_of({}, rate, 2);
    EXPECT_EQ(none.columns, 0);
    EXPECT_TRUE(none.level_db.empty());
}

TEST(SpectrogramBuilder, RefusesWhatItCannotDraw)
{
    struct Case {
        std::uint32_t rate;
        unsigned channels;
        SpectrogramShape shape;
    };
    const Case cases[] = {
        {0, 2, {}},           {44100, 0, {}},          {44100, 2, {7, 400}},
        {44100, 2, {800, 0}}, {44100, 2, {800, 5000}},
    };
    for (const Case& c : cases) {
        const auto made = make_spectrogram_builder(c.rate, c.channels, c.shape);
        ASSERT_FALSE(made) << c.rate << " Hz, " << c.channels << " channels, " << c.shape.columns
                           << "x" << c.shape.rows;
        EXPECT_EQ(made.error().kind, FailureKind::bad_input);
        EXPECT_FALSE(made.error().reason.empty());
    }
}

TEST(ShrinkSpectrogram, AveragesPowerNotDecibels)
{
    Spectrogram s;
    s.columns = 4;
    s.rows = 2;
    s.sample_rate = 44100;
    s.seconds = 3.0;
    // Top row: 0 dB and -200 dB in turn; bottom row: -20 dB throughout.
    s.level_db = {0.0f, -200.0f, 0.0f, -200.0f, -20.0f, -20.0f, -20.0f, -20.0f};
    const Spectrogram half = shrink_spectrogram(s, 2, 2);
    ASSERT_EQ(half.level_db.size(), 4u);
    EXPECT_NEAR(level(half, 0, 0), -3.0103, 1e-3);
    EXPECT_NEAR(level(half, 0, 1), -3.0103, 1e-3);
    EXPECT_NEAR(level(half, 1, 0), -20.0, 1e-4);
    EXPECT_EQ(half.sample_rate, 44100u);
    EXPECT_EQ(half.seconds, 3.0);

    const Spectrogram one = shrink_spectrogram(s, 1, 1);
    EXPECT_NEAR(level(one, 0, 0), 10.0 * std::log10((0.5 + 0.01) / 2.0), 1e-3);

    const Spectrogram larger = shrink_spectrogram(s, 8, 4);
    EXPECT_EQ(level(larger, 0, 0), 0.0);
    EXPECT_EQ(level(larger, 0, 2), -200.0);
    EXPECT_EQ(level(larger, 3, 7), -20.0);
}

}  // namespace
}  // namespace tonarium
