#include "analysis/hartley_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/hartley_tables.h"

namespace tonarium {
namespace {

// The defining sum in long double, O(n^2).
std::vector<long double> slow_hartley(const std::vector<double>& x)
{
    const std::size_t n = x.size();
    std::vector<long double> out(n);
    const long double pi = std::numbers::pi_v<long double>;
    // cas(2 pi k / n) for k = t f mod n, so every angle stays small and exact.
    std::vector<long double> cas(n);
    for (std::size_t k = 0; k < n; ++k) {
        const long double angle =
            2.0L * pi * static_cast<long double>(k) / static_cast<long double>(n);
        cas[k] = std::cos(angle) + std::sin(angle);
    }
    for (std::size_t f = 0; f < n; ++f) {
        long double sum = 0.0L;
        for (std::size_t t = 0; t < n; ++t)
            sum += x[t] * cas[(t * f) % n];
        out[f] = sum;
    }
    return out;
}

std::vector<double> random_block(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(gen);
    return x;
}

TEST(HartleyTransform, LargestLengthMatchesTheDefiningSumAtSampledBins)
{
    // The longest transform the tables serve; the full O(n^2) sum would take
    // minutes, so a spread of output bins is checked against it.
    constexpr int n = max_hartley_length;
    const std::vector<double> x = random_block(n, 19);
    std::vector<double> y = x;
    hartley_transform(y.data(), n);
    const long double pi = std::numbers::pi_v<long double>;
    for (std::size_t f : {0u, 1u, 2u, 3u, 1000u, 65536u, 262143u, 262144u, 300001u, 524287u}) {
        long double sum = 0.0L;
        for (std::size_t t = 0; t < static_cast<std::size_t>(n); ++t) {
            const long double angle = 2.0L * pi * static_cast<long double>((t * f) % n) / n;
            sum += x[t] * (std::cos(angle) + std::sin(angle));
        }
        // The values are sums of 2^19 terms of size 1, so about 724 in RMS.
        EXPECT_NEAR(y[f], static_cast<double>(sum), 1e-9) << "bin " << f;
    }
}

TEST(HartleyTransform, MatchesTheDefiningSum)
{
    for (int n : {4, 8, 16, 32, 64, 1024, 8192}) {
        const std::vector<double> x =
            random_block(static_cast<std::size_t>(n), static_cast<unsigned>(n));
        const std::vector<long double> expected = slow_hartley(x);
        std::vector<double> y = x;
        hartley_transform(y.data(), n);
        long double err = 0.0L, norm = 0.0L;
        for (std::size_t f = 0; f < y.size(); ++f) {
            err += (y[f] - expected[f]) * (y[f] - expected[f]);
            norm += expected[f] * expected[f];
        }
        // Relative RMS error near rounding: well under 1e-13 even at 8192 points.
        EXPECT_LT(std::sqrt(err / norm), 1e-14L * std::log2(n)) << "n = " << n;
    }
}

TEST(HartleyTransform, ImpulseConstantAndInverse)
{
    for (int n : {4, 8, 16, 32, 64, 8192}) {
        const auto size = static_cast<std::size_t>(n);
        std::vector<double> impulse(size, 0.0);
        impulse[0] = 1.0;
        hartley_transform(impulse.data(), n);
        for (std::size_t f = 0; f < size; ++f)
            ASSERT_NEAR(impulse[f], 1.0, 1e-12) << "impulse, n = " << n << ", bin " << f;

        std::vector<double> constant(size, 0.25);
        hartley_transform(constant.data(), n);
        EXPECT_NEAR(constant[0], 0.25 * n, 1e-12 * n) << "n = " << n;
        for (std::size_t f = 1; f < size; ++f)
            ASSERT_NEAR(constant[f], 0.0, 1e-12 * n) << "constant, n = " << n << ", bin " << f;

        const std::vector<double> x = random_block(size, 7u);
        std::vector<double> twice = x;
        hartley_transform(twice.data(), n);
        hartley_transform(twice.data(), n);
        for (std::size_t t = 0; t < size; ++t)
            ASSERT_NEAR(twice[t], n * x[t], 1e-12 * n) << "inverse, n = " << n << ", t = " << t;
    }
}

TEST(HartleyTables, HoldTheNearestDoubles)
{
    using namespace hartley_tables;
    // Rows where the library's cos or sin of a rounded angle misses the last bit.
    EXPECT_EQ(costab[0], 0.0);
    EXPECT_EQ(sintab[0], 1.0);
    EXPECT_EQ(sintab[1], costab[1]);
    EXPECT_EQ(sintab[1], 0x1.6a09e667f3bcdp-1);
    EXPECT_EQ(sintab[3], 0x1.8f8b83c69a60bp-3);
    EXPECT_EQ(sintab[10], 0x1.921faaee6472ep-10);
    EXPECT_EQ(sintab[17], 0x1.921fb544197a1p-17);
    EXPECT_EQ(costab[2], 0x1.d906bcf328d46p-1);
    EXPECT_EQ(halsec[2], 0x1.1517a7bdb3895p-1);
    EXPECT_EQ(halsec[17], 0x1.000000004ef4fp-1);
    EXPECT_EQ(sqrt2, std::sqrt(2.0));
    for (std::size_t m = 2; m < costab.size(); ++m)
        EXPECT_NEAR(halsec[m], 0.5 / costab[m], 3e-16) << "m = " << m;
}

}  // namespace
}  // namespace tonarium
