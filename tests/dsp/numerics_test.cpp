// The shared numerics: the two middles of a list, the robust z-score, the
// Bessel series and Kaiser windows, the byte-order readers and the reading
// of a long-term spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/byte_order.h"
#include "dsp/kaiser.h"
#include "dsp/median.h"
#include "dsp/robust_z.h"
#include "dsp/spectrum_levels.h"

namespace tonarium {
namespace {

TEST(Medians, TheMedianAveragesTheMiddlePairAndTheUpperMedianTakesTheHigherOne)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::vector<double> values;
        double median;
        double upper;
    };
    const Case cases[] = {
        {{}, 0.0, -inf},
        {{3.0}, 3.0, 3.0},
        {{5.0, 1.0, 4.0}, 4.0, 4.0},
        {{4.0, 1.0, 3.0, 2.0}, 2.5, 3.0},
        {{-1.0, -1.0, 7.0, 7.0}, 3.0, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.values));
        EXPECT_EQ(median(c.values), c.median);
        EXPECT_EQ(upper_median(c.values), c.upper);
    }
}

TEST(RobustZ, ScaledMadAboutTheMedianWithTheBinomialSpreadAsItsFloor)
{
    // Deviations 0.2, 0.1, 0, 0.1, 0.2 about 0.3: their median 0.1.
    const std::vector<double> shares = {0.1, 0.5, 0.3, 0.2, 0.4};
    const ShareSpread wide = spread_of_shares(shares, 1e9);
    EXPECT_DOUBLE_EQ(wide.centre, 0.3);
    EXPECT_DOUBLE_EQ(wide.spread, mad_to_deviation * 0.1);
    EXPECT_DOUBLE_EQ(robust_z(0.6, wide), 0.3 / (mad_to_deviation * 0.1));

    // Equal shares have no deviation: over 100 values the binomial spread
    // of a share of one half stands in, and with no count nothing does.
    const std::vector<double> equal(8, 0.5);
    EXPECT_DOUBLE_EQ(spread_of_shares(equal, 100.0).spread, std::sqrt(0.25 / 100.0));
    const ShareSpread none = spread_of_shares(equal, 0.0);
    EXPECT_EQ(none.spread, 0.0);
    EXPECT_EQ(robust_z(0.9, none), 0.0);
    // A share of 0 or 1 still has a spread.
    EXPECT_DOUBLE_EQ(spread_of_shares(std::vector<double>(4, 0.0), 1.0).spread,
                     std::sqrt(min_share_variance));
}

TEST(Bessel, BothSeriesGiveI0AndTheKaiserWindowIsOneAtItsCentre)
{
    EXPECT_EQ(bessel_i0(0.0), 1.0);
    EXPECT_NEAR(bessel_i0(1.0), 1.2660658777520084, 1e-15);
    EXPECT_NEAR(bessel_i0(20.0) / 4.355828255955353e7, 1.0, 1e-14);
    for (double x = 0.0; x <= 40.0; x += 0.37)
        EXPECT_NEAR(bessel_i0_by_halves(x) / bessel_i0(x), 1.0, 1e-14) << "at " << x;

    EXPECT_DOUBLE_EQ(kaiser(0.0, 9.0), 1.0);
    EXPECT_DOUBLE_EQ(kaiser(1.0, 9.0), 1.0 / bessel_i0(9.0));
    EXPECT_DOUBLE_EQ(kaiser(-0.5, 9.0), kaiser(0.5, 9.0));

    const std::vector<double> w = periodic_kaiser_window(64, 20.0);
    ASSERT_EQ(w.size(), 64u);
    EXPECT_DOUBLE_EQ(w[32], 1.0);
    EXPECT_DOUBLE_EQ(w[0], 1.0 / bessel_i0_by_halves(20.0));
    for (std::size_t i = 1; i < 32; ++i)
        EXPECT_DOUBLE_EQ(w[i], w[64 - i]) << "at " << i;
}

TEST(ByteOrder, ReadsEachWidthInEitherOrder)
{
    const unsigned char bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xf8};
    EXPECT_EQ(le16(bytes), 0x0201u);
    EXPECT_EQ(le32(bytes), 0x04030201u);
    EXPECT_EQ(le64(bytes), 0xf807060504030201u);
    EXPECT_EQ(be16(bytes), 0x0102u);
    EXPECT_EQ(be24(bytes), 0x010203u);
    EXPECT_EQ(be32(bytes), 0x01020304u);
    EXPECT_EQ(be64(bytes), 0x01020304050607f8u);
    for (int width = 1; width <= 8; ++width)
        EXPECT_EQ(little_endian(bytes, width),
                  le64(bytes) & (~std::uint64_t{0} >> (64 - 8 * width)))
            << width << " bytes";
}

TEST(SpectrumLevels, SmoothsTheDensityAndFindsTheFloorAndTheTopBin)
{
    // A rectangular window of 4 points over 2 blocks: a bin of power 8 * 10
    // reads a density of 10 (10 dB), and a lone peak spreads over the
    // smoothing bins either side of it.
    const std::vector<double> window(4, 1.0);
    std::vector<double> power(40, 80.0);
    power[30] = 80.0 * (2 * spectrum_smoothing_bins + 1) * 100.0;
    const std::vector<double> level = smoothed_levels(power, window, 2);
    ASSERT_EQ(level.size(), power.size());
    EXPECT_NEAR(level[5], 10.0, 1e-12);
    // Eight bins of 10 and one of 9000 (in density), averaged over nine.
    EXPECT_NEAR(level[30], 10.0 * std::log10((8 * 10.0 + 9000.0) / 9.0), 1e-9);
    EXPECT_NEAR(level[30 - spectrum_smoothing_bins - 1], 10.0, 1e-12);

    // 100 Hz bins: the 1-4 kHz reference lies in bins 10 to 40.
    std::vector<double> shaped(60, -200.0);
    for (int k = 10; k <= 40; ++k)
        shaped[static_cast<std::size_t>(k)] = -20.0;
    shaped[50] = -85.0;
    EXPECT_DOUBLE_EQ(reference_floor(shaped, 100.0, -130.0), -20.0 - relative_floor_db);
    EXPECT_DOUBLE_EQ(reference_floor(shaped, 100.0, -60.0), -60.0);
    EXPECT_EQ(highest_above(shaped, -90.0), 50);
    EXPECT_EQ(highest_above(shaped, -80.0), 40);
    EXPECT_EQ(highest_above(shaped, 0.0), 0);
}

}  // namespace
}  // namespace tonarium
