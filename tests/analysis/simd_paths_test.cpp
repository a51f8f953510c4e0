// The vector paths of the analysis against its plain path, in one process:
// every path the machine supports must give the same bits as the scalar code
// for every transform length and on blocks whose cut-off detectors fire in
// different places. The golden tests pin the same at 8192 points on whole
// tracks; these reach the short lengths whose leftovers the vector loops
// hand to narrower ones.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "analysis/hartley_transform.h"
#include "analysis/real_spectrum.h"
#include "analysis_fixtures.h"
#include "dsp/simd_path.h"
#include "support/wav_writer.h"

namespace tonarium {
namespace {

constexpr std::array<SimdPath, 3> all_paths = {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2};

// The paths this build and this processor can run, scalar first.
std::vector<SimdPath> supported_paths()
{
    std::vector<SimdPath> paths;
    for (const SimdPath p : all_paths) {
        if (p <= best_simd_path())
            paths.push_back(p);
    }
    return paths;
}

// Runs the kernels on one path for the life of the object.
class OnPath {
public:
    explicit OnPath(SimdPath path) : before_(simd_path()) { set_simd_path(path); }
    ~OnPath() { set_simd_path(before_); }
    OnPath(const OnPath&) = delete;
    OnPath& operator=(const OnPath&) = delete;

private:
    SimdPath before_;
};

bool same_bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

std::vector<double> random_values(std::size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> dist(-10000.0, 10000.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = dist(gen);
    return x;
}

TEST(SimdPath, NamesReadBackAndUnknownNamesAreRefused)
{
    for (const SimdPath p : all_paths)
        EXPECT_EQ(parse_simd_path(simd_path_name(p)), p) << simd_path_name(p);
    for (const char* name : {"", "AVX2", "sse", "avx", "avx512", "scalar ", "none"})
        EXPECT_EQ(parse_simd_path(name), std::nullopt) << "'" << name << "'";
}

TEST(SimdPath, AWiderPathThanSupportedFallsBackToTheBest)
{
    for (const SimdPath p : all_paths) {
        const OnPath on(p);
        EXPECT_EQ(simd_path(), std::min(p, best_simd_path())) << simd_path_name(p);
    }
#if defined(__SSE2__)
    EXPECT_GE(best_simd_path(), SimdPath::sse2);
#else
    EXPECT_EQ(best_simd_path(), SimdPath::scalar);
#endif
}

// TONARIUM_SIMD is read once per process, so each setting is checked in a
// fresh process: the death test's child re-runs the test program from the
// start with the environment set here.
TEST(SimdPathDeathTest, TheEnvironmentChoosesThePath)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;  // nullptr: unset
        SimdPath expected;
    };
    const Case cases[] = {
        {"scalar", SimdPath::scalar},
        {"sse2", std::min(SimdPath::sse2, best_simd_path())},
        {"avx2", std::min(SimdPath::avx2, best_simd_path())},
        {"fastest", best_simd_path()},
        {nullptr, best_simd_path()},
    };
    for (const Case& c : cases) {
        if (c.value != nullptr)
            ::setenv("TONARIUM_SIMD", c.value, 1);
        else
            ::unsetenv("TONARIUM_SIMD");
        EXPECT_EXIT(std::exit(static_cast<int>(simd_path())),
                    ::testing::ExitedWithCode(static_cast<int>(c.expected)), "")
            << "TONARIUM_SIMD=" << (c.value != nullptr ? c.value : "(unset)");
    }
    ::unsetenv("TONARIUM_SIMD");
}

TEST(HartleyTransform, SameBitsOnEverySimdPath)
{
    for (int n = 4; n <= max_hartley_length; n *= 2) {
        const auto size = static_cast<std::size_t>(n);
        const std::vector<double> x = random_values(size, static_cast<unsigned>(n));
        std::vector<double> plain = x;
        {
            const OnPath on(SimdPath::scalar);
            hartley_transform(plain.data(), n);
        }
        for (const SimdPath p : supported_paths()) {
            std::vector<double> y = x;
            const OnPath on(p);
            hartley_transform(y.data(), n);
            EXPECT_TRUE(same_bits(y, plain)) << simd_path_name(p) << ", n = " << n;
        }
    }
}

TEST(RealSpectrum, SameBitsOnEverySimdPath)
{
    for (int n = 4; n <= block_length; n *= 2) {
        const auto size = static_cast<std::size_t>(n);
        const std::vector<double> x = random_values(size, static_cast<unsigned>(n) + 1);
        // Both arrays as flat doubles, the spectrum as re, im pairs; index n/2
        // of the spectrum keeps what the input had, the same on every path.
        const auto run = [&x, size, n] {
            std::vector<Complex> spectrum(size);
            for (std::size_t t = 0; t < size; ++t)
                spectrum[t] = {x[t], 0.0};
            std::vector<double> magnitude(size, -1.0);
            real_spectrum(spectrum.data(), magnitude.data(), n);
            std::vector<double> flat(2 * size);
            std::memcpy(flat.data(), spectrum.data(), flat.size() * sizeof(double));
            flat.insert(flat.end(), magnitude.begin(), magnitude.end());
            return flat;
        };
        std::vector<double> plain;
        {
            const OnPath on(SimdPath::scalar);
            plain = run();
        }
        for (const SimdPath p : supported_paths()) {
            const OnPath on(p);
            EXPECT_TRUE(same_bits(run(), plain)) << simd_path_name(p) << ", n = " << n;
        }
    }
}

// A whole block: the conditioning, the spectrum, the weighted log spectrum,
// the phase and the cut-off scan, with everything the block adds to its track.
TEST(BlockAnalysis, SameBitsOnEverySimdPath)
{
    struct Case {
        const char* name;
        std::vector<std::int16_t> block;
        unsigned channels;
    };
    const Case cases[] = {
        {"white noise, stereo", test::white_noise(2, 4096, 8000.0, 22), 2},
        {"low-passed at 16000 Hz, stereo", test::lowpassed_noise(2, 4096, 10000.0, 16000.0, 3), 2},
        {"low-passed at 11000 Hz, mono", test::lowpassed_noise(1, 8192, 10000.0, 11000.0, 4), 1},
        {"tone on bin 77", test::sine_wave(1, 8192, 77 * 44100.0 / 8192, 3000.0), 1},
        {"loud noise, 3 channels", test::white_noise(3, 2731, 30000.0, 5), 3},
    };
    const auto run = [](const Case& c) {
        auto context = test::fresh_context();
        const std::int32_t zero_diffs = test::analyse(*context, c.block.data(), 44100, c.channels);
        const TrackAccumulators& t = context->track;
        std::vector<double> out = {static_cast<double>(zero_diffs), t.phase_sigma_min};
        out.insert(out.end(), t.log_spectrum_sum.begin(), t.log_spectrum_sum.end());
        out.insert(out.end(), t.log_spectrum_sq_sum.begin(), t.log_spectrum_sq_sum.end());
        for (const auto* h : test::histograms(*context))
            out.insert(out.end(), h->begin(), h->end());
        for (const double total : test::totals(*context))
            out.push_back(total);
        return out;
    };
    for (const Case& c : cases) {
        std::vector<double> plain;
        {
            const OnPath on(SimdPath::scalar);
            plain = run(c);
        }
        for (const SimdPath p : supported_paths()) {
            const OnPath on(p);
            EXPECT_TRUE(same_bits(run(c), plain)) << simd_path_name(p) << ", " << c.name;
        }
    }
}

}  // namespace
}  // namespace tonarium
