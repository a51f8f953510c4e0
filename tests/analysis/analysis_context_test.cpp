#include "engine/analysis_context.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "analysis/block_analysis.h"
#include "analysis_fixtures.h"
#include "support/wav_writer.h"

namespace tonarium {
namespace {

void expect_fresh_track(const AnalysisContext& c)
{
    EXPECT_EQ(c.track.spectrum_count, 0);
    EXPECT_EQ(c.track.phase_sigma_min, 10.0);
    for (std::size_t d = 0; d < test::detector_count; ++d) {
        EXPECT_EQ(test::totals(c)[d], 0.0) << test::detector_names[d];
        const auto& hist = *test::histograms(c)[d];
        for (std::size_t hz = 0; hz < hist.size(); ++hz)
            ASSERT_EQ(hist[hz], 0.0) << test::detector_names[d] << " at " << hz << " Hz";
    }
    for (std::size_t d = 0; d < c.track.log_spectrum_sum.size(); ++d) {
        ASSERT_EQ(c.track.log_spectrum_sum[d], 0.0) << "log_spectrum_sum " << d;
        ASSERT_EQ(c.track.log_spectrum_sq_sum[d], 0.0) << "log_spectrum_sq_sum " << d;
    }
}

TEST(AnalysisContext, ResetTrackClearsEveryAccumulatorAndKeepsTheSetScores)
{
    // Start from memory full of junk, as a context from the free store would be.
    auto context = std::make_unique_for_overwrite<AnalysisContext>();
    std::memset(static_cast<void*>(context.get()), 0x5a, sizeof(AnalysisContext));
    init_set_scores(context->set);
    EXPECT_EQ(context->set.set_score_mpeg, 1.0);
    EXPECT_EQ(context->set.set_score_cdda, 1.0);
    reset_track(context->track);
    {
        SCOPED_TRACE("first track");
        expect_fresh_track(*context);
    }

    // A track that leaves something in every accumulator, then the set scores
    // as track evaluation would leave them.
    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        const auto block = test::lowpassed_noise(2, 4096, 10000.0, 16000.0, seed);
        test::analyse(*context, block.data(), 44100, 2);
    }
    ASSERT_GT(context->track.hi_boundary_total, 0.0);
    ASSERT_LT(context->track.phase_sigma_min, 10.0);
    context->set.set_score_mpeg = 0.125;
    context->set.set_score_cdda = 3.75;

    reset_track(context->track);
    {
        SCOPED_TRACE("second track");
        expect_fresh_track(*context);
    }
    EXPECT_EQ(context->set.set_score_mpeg, 0.125);
    EXPECT_EQ(context->set.set_score_cdda, 3.75);
}

}  // namespace
}  // namespace tonarium
