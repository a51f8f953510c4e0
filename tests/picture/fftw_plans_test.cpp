// The one owner of FFTW's planner: plans made and destroyed from several
// threads at once stay correct, and an array size that overflows is refused
// before anything is allocated.
#include "fft/fftw_plans.h"

#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

namespace tonarium {
namespace {

// The DFT of `input` by its defining sum, in long double.
std::vector<std::complex<long double>> defining_sum(const std::vector<double>& input)
{
    const std::size_t n = input.size();
    std::vector<std::complex<long double>> out(n / 2 + 1);
    for (std::size_t k = 0; k < out.size(); ++k)
        for (std::size_t j = 0; j < n; ++j)
            out[k] += std::polar<long double>(input[j], -2.0L * std::numbers::pi_v<long double> *
                                                            static_cast<long double>(j * k % n) /
                                                            static_cast<long double>(n));
    return out;
}

// Plans, transforms and destroys a real transform of `n` points `rounds`
// times; the largest error against the defining sum.
double worst_error(int n, int rounds)
{
    std::vector<double> input(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.37 * static_cast<double>(i * i % 101));
    const auto expected = defining_sum(input);
    double worst = 0.0;
    for (int r = 0; r < rounds; ++r) {
        FftwArray<double> in = fftw_reals(input.size());
        FftwArray<std::complex<double>> out = fftw_complexes(expected.size());
        if (!in || !out)
            return HUGE_VAL;
        const FftwPlan plan = plan_real_to_complex(n, in.get(), out.get());
        if (!plan)
            return HUGE_VAL;
        std::copy(input.begin(), input.end(), in.get());
        fftw_execute(plan.get());
        for (std::size_t k = 0; k < expected.size(); ++k)
            worst = std::max(worst, static_cast<double>(std::abs(
                                        std::complex<long double>(out.get()[k]) - expected[k])));
    }
    return worst;
}

TEST(FftwPlans, PlansMadeAndDestroyedOnSeveralThreadsAtOnceTransformRight)
{
    // Sizes of several kinds (powers of two, a prime, mixed radices), each on
    // its own thread, every thread planning and destroying over and over.
    const int sizes[] = {64, 256, 97, 360, 1024, 48};
    std::vector<double> errors(std::size(sizes));
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < std::size(sizes); ++t)
            threads.emplace_back([&, t] { errors[t] = worst_error(sizes[t], 40); });
    }
    for (std::size_t t = 0; t < std::size(sizes); ++t)
        EXPECT_LT(errors[t], 1e-9) << sizes[t] << " points";
}

TEST(FftwPlans, AnArrayWhoseByteCountOverflowsIsRefused)
{
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / sizeof(double) + 1;
    EXPECT_FALSE(fftw_reals(huge));
    EXPECT_FALSE(fftw_complexes(huge / 2 + 1));
    EXPECT_TRUE(fftw_reals(16));
}

}  // namespace
}  // namespace tonarium
