#include "decision/track_features.h"

#include <gtest/gtest.h>

#include "engine/analysis_context.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace tonarium {
namespace {

std::unique_ptr<AnalysisContext> fresh_context()
{
    auto context = std::make_unique<AnalysisContext>();
    reset_track(context->track);
    return context;
}

TEST(MeanFrequency, WeighsVotesFromOneHundredHertzUp)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> votes;  // bin, count
        double expected;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0.0},
        {"single vote", {{16000, 1.0}}, 16000.0},
        {"spread votes", {{15000, 1.0}, {16000, 2.0}, {20000, 1.0}}, 16750.0},
        {"votes below 100 Hz take no part", {{50, 7.0}, {99, 3.0}, {1000, 1.0}}, 1000.0},
        {"only votes below 100 Hz", {{0, 4.0}, {99, 1.0}}, 0.0},
        {"top bin", {{29999, 2.0}}, 29999.0},
    };
    for (const Case& c : cases) {
        std::vector<double> histogram(histogram_bins, 0.0);
        for (auto [bin, count] : c.votes)
            histogram[static_cast<std::size_t>(bin)] += count;
        EXPECT_EQ(mean_frequency(histogram.data()), c.expected) << c.name;
    }
}

TEST(MostProbableFrequency, CentreOfTheDensestWindowLaterWinningTies)
{
    struct Case {
        const char* name;
        std::vector<int> votes;
        double expected;
    };
    const std::vector<Case> cases = {
        // Every window is empty, and the last of equal maxima wins.
        {"empty", {}, 29899.0},
        // Windows centred from b - 99 to b + 100 hold a single vote at b.
        {"single vote at 1", {1}, 101.0},
        {"single vote at 5000", {5000}, 5100.0},
        {"single vote at 29799", {29799}, 29899.0},
        // Centre n holds bins n-100..n+99: votes 150 apart share windows
        // centred from 16051 to 16100.
        {"two close votes", {16000, 16150}, 16100.0},
        // The denser cluster wins over the later single vote.
        {"cluster against a stray vote", {15000, 15010, 15020, 25000}, 15100.0},
    };
    for (const Case& c : cases) {
        std::vector<double> histogram(histogram_bins, 0.0);
        std::vector<double> work(histogram_bins, 0.0);
        for (int bin : c.votes)
            histogram[static_cast<std::size_t>(bin)] += 1.0;
        EXPECT_EQ(most_probable_frequency(histogram.data(), work.data()), c.expected) << c.name;
    }
}

// A mean log spectrum around 2.5 with a gentle ripple, so that near_mean has
// no strict local maximum unless a test puts one there.
struct LogSpectrum {
    std::vector<double> mean = std::vector<double>(half_block);
    std::vector<double> mean_sq = std::vector<double>(half_block);

    LogSpectrum()
    {
        for (std::size_t i = 0; i < mean.size(); ++i) {
            mean[i] = 2.5 - 1e-4 * static_cast<double>(i);  // falling: no local maximum
            mean_sq[i] = mean[i] * mean[i] + 0.01;          // a spread of 0.1 per bin
        }
    }

    void add_peak(int centre, double height)
    {
        // The centre a little higher, so that it is the strict maximum of the
        // 5-bin neighbourhood means.
        mean[static_cast<std::size_t>(centre)] += 0.01;
        for (int k = -2; k <= 2; ++k) {
            const auto i = static_cast<std::size_t>(centre + k);
            mean[i] += height;
            mean_sq[i] = mean[i] * mean[i] + 0.01;
        }
    }
};

TEST(SpectralPeakScore, NoLocalMaximumGivesMinusOne)
{
    LogSpectrum s;
    EXPECT_EQ(spectral_peak_score(s.mean.data(), s.mean_sq.data()), -1.0);
}

// The contrast of bin n, computed the slow way from its window statistics.
double slow_contrast(const LogSpectrum& s, int n)
{
    double far = 0.0, far_sq = 0.0, near = 0.0, near_sq = 0.0;
    for (int k = -250; k <= 249; ++k) {
        const auto i = static_cast<std::size_t>(n + k);
        if (k <= -51 || k >= 50) {
            far += s.mean[i];
            far_sq += s.mean_sq[i];
        } else if (k >= -2 && k <= 2) {
            near += s.mean[i];
            near_sq += s.mean_sq[i];
        }
    }
    far /= 400;
    far_sq /= 400;
    near /= 5;
    near_sq /= 5;
    const double surround = far + 0.4 * std::sqrt(far_sq - far * far);
    const double peak = std::max(0.0, near - 0.4 * std::sqrt(near_sq - near * near));
    return (peak - surround) / (peak + surround);
}

TEST(SpectralPeakScore, NarrowPeakStandsClear)
{
    LogSpectrum s;
    s.add_peak(3000, 1.0);
    const double contrast = slow_contrast(s, 3000);
    EXPECT_GT(contrast, 0.0);
    EXPECT_DOUBLE_EQ(spectral_peak_score(s.mean.data(), s.mean_sq.data()), contrast);
}

TEST(SpectralPeakScore, PeakAtTheFirstBinBecomesTheReference)
{
    // With the first bin's contrast c as reference, that bin scores -1 and
    // every bin that is no local maximum scores -(-1)/c = 1/c.
    LogSpectrum s;
    s.add_peak(2000, 1.0);
    const double reference = slow_contrast(s, 2000);
    ASSERT_GT(reference, 0.0);
    EXPECT_DOUBLE_EQ(spectral_peak_score(s.mean.data(), s.mean_sq.data()), 1.0 / reference);

    // A second, taller peak scores -contrast/reference, below the plain bins.
    s.add_peak(3000, 2.0);
    EXPECT_DOUBLE_EQ(spectral_peak_score(s.mean.data(), s.mean_sq.data()), 1.0 / reference);
    EXPECT_LT(-slow_contrast(s, 3000) / reference, 1.0 / reference);
}

TEST(SpectralPeakScore, LocalMaximumAtTheTopBinSeesItsRealNeighbour)
{
    LogSpectrum s;
    s.add_peak(3795, 1.0);
    EXPECT_GT(spectral_peak_score(s.mean.data(), s.mean_sq.data()), 0.0);
}

TEST(TrackFeatures, TrackWithoutSpectra)
{
    auto context = fresh_context();
    TrackResult result{};
    result.verdict = TrackClass::not_qualified;  // must be cleared
    result.stage_count = 2;
    const TrackFeatures f = compute_track_features(context->track, context->evaluation, result);

    // 0/0 everywhere: every mean is NaN, no bin is a local maximum, and each
    // bin's score is -(-1)/(-1).
    EXPECT_EQ(f.spectral_peak_score, -1.0);
    EXPECT_TRUE(std::isnan(context->track.log_spectrum_sum[1000]));
    EXPECT_EQ(f.boundary_spread, 0.0);
    EXPECT_EQ(result.hi_boundary_freq, 0.0);
    EXPECT_EQ(result.max_probable_boundary_freq, 29899.0);
    EXPECT_EQ(result.phase_nonlinearity, 10.0);
    EXPECT_EQ(result.verdict, TrackClass::mpeg);
    EXPECT_EQ(result.stage_count, 0);
    EXPECT_TRUE(std::isnan(f.row.values[6]));
    EXPECT_TRUE(std::isnan(f.row.values[7]));
}

TEST(TrackFeatures, FeatureRowFollowsTheMeasurements)
{
    auto context = fresh_context();
    context->track.hi_boundary_hist[17000] = 3.0;
    context->track.hi_boundary_total = 3.0;
    context->track.lo_boundary_hist[16000] = 1.0;
    context->track.lo_boundary_hist[15000] = 1.0;
    context->track.lo_boundary_total = 2.0;
    context->track.hi_cut_hist[18000] = 4.0;
    context->track.hi_cut_total = 4.0;
    context->track.lo_cut_total = 3.0;  // votes below 100 Hz count in the total only
    context->track.lo_cut_hist[50] = 3.0;
    context->track.phase_sigma_min = 0.5;
    context->track.spectrum_count = 2;
    context->track.log_spectrum_sum.fill(4.0);
    context->track.log_spectrum_sq_sum.fill(8.0);

    TrackResult result{};
    const TrackFeatures f = compute_track_features(context->track, context->evaluation, result);
    const double expected[8] = {17000.0, 15500.0, 18000.0, 0.0, 17100.0, 0.5, 2.0 / 3.0, 0.75};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(f.row.values[i], expected[i]) << "feature " << i;
    EXPECT_EQ(f.boundary_spread, 1500.0);
    EXPECT_EQ(result.hi_cut_total, 4.0);
    EXPECT_EQ(result.lo_cut_total, 3.0);
    // The sums have become means.
    EXPECT_EQ(context->track.log_spectrum_sum[0], 2.0);
    EXPECT_EQ(context->track.log_spectrum_sq_sum[4095], 4.0);
}

TEST(TrackFeatures, ZeroTotalsGiveInfiniteOrNaNRatios)
{
    auto context = fresh_context();
    context->track.lo_boundary_total = 3.0;
    TrackResult result{};
    const TrackFeatures f = compute_track_features(context->track, context->evaluation, result);
    EXPECT_EQ(f.row.values[6], INFINITY);
    EXPECT_TRUE(std::isnan(f.row.values[7]));
}

}  // namespace
}  // namespace tonarium
