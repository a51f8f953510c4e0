// The detector's filterbanks against their defining sums, in long double.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "traces/hybrid_filterbank.h"
#include "traces/mdct.h"
#include "traces/near_zero_count.h"
#include "traces/polyphase_filterbank.h"

namespace tonarium {
namespace {

using Real = long double;
const Real pi = std::numbers::pi_v<long double>;

std::vector<double> random_signal(std::size_t n, unsigned seed, double amplitude = 20000.0)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-amplitude, amplitude);
    std::vector<double> x(n);
    for (double& v : x)
        v = u(rng);
    return x;
}

double max_abs(const std::vector<double>& v)
{
    double m = 0.0;
    for (double x : v)
        m = std::max(m, std::abs(x));
    return m;
}

// The MDCT's kernel cos(pi/N (n + 1/2 + N/2)(k + 1/2)) = cos(pi m / 4N) with
// m = (2n + 1 + N)(2k + 1) mod 8N: one table of exact cosines serves all.
struct MdctKernel {
    explicit MdctKernel(int half) : n(half), table(static_cast<std::size_t>(8 * half))
    {
        for (std::size_t m = 0; m < table.size(); ++m)
            table[m] = std::cos(pi * static_cast<Real>(m) / (4 * half));
    }
    Real operator()(int time, int k) const
    {
        const long long m = static_cast<long long>(2 * time + 1 + n) * (2 * k + 1) % (8 * n);
        return table[static_cast<std::size_t>(m)];
    }
    int n;
    std::vector<Real> table;
};

// X[k] = sqrt(2/N) sum_n w[n] x[n] cos(pi/N (n + 1/2 + N/2)(k + 1/2)).
std::vector<double> direct_mdct(const std::vector<double>& x, std::size_t at,
                                const std::vector<double>& w, const MdctKernel& kernel)
{
    const int half = kernel.n;
    std::vector<double> out(static_cast<std::size_t>(half));
    for (int k = 0; k < half; ++k) {
        Real sum = 0.0L;
        for (int n = 0; n < 2 * half; ++n)
            sum += static_cast<Real>(w[static_cast<std::size_t>(n)]) *
                   x[at + static_cast<std::size_t>(n)] * kernel(n, k);
        out[static_cast<std::size_t>(k)] = static_cast<double>(std::sqrt(2.0L / half) * sum);
    }
    return out;
}

struct WindowCase {
    const char* name;
    int half;
    bool kbd;
};

TEST(Mdct, MatchesTheDefiningSumAndReconstructsByOverlapAdd)
{
    for (const WindowCase& c :
         {WindowCase{"sine 8", 8, false}, WindowCase{"kbd 8", 8, true},
          WindowCase{"sine 64", 64, false}, WindowCase{"kbd 256", 256, true},
          WindowCase{"sine 1024", 1024, false}, WindowCase{"kbd 1024", 1024, true}}) {
        SCOPED_TRACE(c.name);
        const int n = c.half;
        const std::vector<double> w = c.kbd ? kbd_window(n, 4.0) : sine_window(n);
        // Power complementary and symmetric, as aliasing cancellation needs.
        for (int i = 0; i < n; ++i) {
            const double a = w[static_cast<std::size_t>(i)];
            const double b = w[static_cast<std::size_t>(i + n)];
            ASSERT_NEAR(a * a + b * b, 1.0, 1e-12) << "at " << i;
            ASSERT_NEAR(a, w[static_cast<std::size_t>(2 * n - 1 - i)], 1e-15) << "at " << i;
        }
        // Three overlapping frames over a random signal.
        const std::vector<double> x = random_signal(static_cast<std::size_t>(4 * n), 7);
        const MdctKernel kernel(n);
        const MdctPlan plan = make_mdct_plan(n);
        std::vector<std::vector<double>> frames;
        std::vector<double> out(static_cast<std::size_t>(n)),
            scratch(static_cast<std::size_t>(2 * n));
        for (int f = 0; f < 3; ++f) {
            const auto at = static_cast<std::size_t>(f * n);
            mdct(plan, x.data() + at, w.data(), out.data(), scratch.data());
            const std::vector<double> reference = direct_mdct(x, at, w, kernel);
            const double scale = max_abs(reference);
            for (int k = 0; k < n; ++k)
                ASSERT_NEAR(out[static_cast<std::size_t>(k)],
                            reference[static_cast<std::size_t>(k)], 1e-11 * scale)
                    << "frame " << f << " coefficient " << k;
            frames.push_back(out);
        }
        // The inverse by its own sum, windowed and overlapped, gives back the
        // samples the frames share: the scaling is orthonormal.
        for (int t = n; t < 3 * n; ++t) {
            Real sum = 0.0L;
            for (int f = 0; f < 3; ++f) {
                const int m = t - f * n;
                if (m < 0 || m >= 2 * n)
                    continue;
                Real y = 0.0L;
                for (int k = 0; k < n; ++k)
                    y += frames[static_cast<std::size_t>(f)][static_cast<std::size_t>(k)] *
                         kernel(m, k);
                sum += std::sqrt(2.0L / n) * w[static_cast<std::size_t>(m)] * y;
            }
            ASSERT_NEAR(static_cast<double>(sum), x[static_cast<std::size_t>(t)], 1e-7)
                << "sample " << t;
        }
    }
}

TEST(Polyphase, MatchesTheMatrixingEquation)
{
    const PolyphaseAnalysis bank = make_polyphase_analysis(design_prototype(prototype_kaiser_beta));
    const std::vector<double> x = random_signal(512 + 64, 11);
    for (int t = 511; t < 512 + 64; t += 21) {
        SCOPED_TRACE(t);
        // X[i] newest first; Z = C X; Y[i] = sum_j Z[i + 64 j];
        // S[k] = sum_i cos((2k + 1)(i - 16) pi / 64) Y[i].
        Real y[64] = {};
        for (int i = 0; i < 512; ++i)
            y[i % 64] += static_cast<Real>(bank.window[static_cast<std::size_t>(i)]) *
                         x[static_cast<std::size_t>(t - i)];
        double s[32];
        polyphase_analysis(bank, x.data() + t, s);
        for (int k = 0; k < 32; ++k) {
            Real expected = 0.0L;
            for (int i = 0; i < 64; ++i)
                expected += std::cos((2 * k + 1) * (i - 16) * pi / 64) * y[i];
            ASSERT_NEAR(s[k], static_cast<double>(expected), 1e-8 * 20000.0) << "band " << k;
        }
    }
}

// |H(omega)| of the prototype, which is symmetric about tap 256.
Real response(const std::array<double, polyphase_taps>& h, Real omega)
{
    Real sum = 0.0L;
    for (int n = 0; n < polyphase_taps; ++n)
        sum += h[static_cast<std::size_t>(n)] * std::cos(omega * (n - 256));
    return std::abs(sum);
}

TEST(Polyphase, DesignedPrototypeIsASymmetricPowerComplementaryLowPass)
{
    const auto h = design_prototype(prototype_kaiser_beta);
    EXPECT_EQ(h[0], 0.0);
    for (int m = 1; m < 256; ++m)
        ASSERT_EQ(h[static_cast<std::size_t>(256 + m)], h[static_cast<std::size_t>(256 - m)]) << m;
    Real energy = 0.0L;
    for (double v : h)
        energy += static_cast<Real>(v) * v;
    EXPECT_NEAR(static_cast<double>(energy), 2.0, 1e-12);

    // Neighbouring bands add up to flat power across the band: the condition
    // for a nearly perfect-reconstructing cosine-modulated bank.
    const Real dc = response(h, 0.0L);
    const Real band = pi / 32;
    Real worst_ripple = 0.0L;
    for (int i = 0; i <= 64; ++i) {
        const Real omega = band * i / 64;
        const Real a = response(h, omega) / dc;
        const Real b = response(h, band - omega) / dc;
        worst_ripple = std::max(worst_ripple, std::abs(a * a + b * b - 1.0L));
    }
    EXPECT_LT(static_cast<double>(worst_ripple), 5e-3);  // within 0.02 dB
    // Beyond the neighbouring band the bands are apart: no aliasing between
    // bands that are not neighbours.
    Real worst_stop = 0.0L;
    for (Real omega = band; omega <= pi; omega += pi / 4096)
        worst_stop = std::max(worst_stop, response(h, omega) / dc);
    EXPECT_LT(20.0 * std::log10(static_cast<double>(worst_stop)), -90.0);
}

TEST(HybridFilterbank, MatchesTheSubbandMdctsAndButterflies)
{
    const HybridFilterbank bank = make_hybrid_filterbank();
    const std::vector<double> sub = random_signal(36 * 32, 5, 3000.0);
    std::vector<double> lines(576), scratch(2 * 576);
    granule_lines(bank, sub.data(), lines.data(), scratch.data());

    // Each subband: odd-time samples of odd bands negated, sine window of 36,
    // X[j] = sqrt(2/18) sum_i z[i] cos(pi/72 (2i + 1 + 18)(2j + 1)).
    std::vector<Real> expected(576);
    for (int band = 0; band < 32; ++band)
        for (int j = 0; j < 18; ++j) {
            Real sum = 0.0L;
            for (int i = 0; i < 36; ++i) {
                Real v = sub[static_cast<std::size_t>(i * 32 + band)];
                if (band % 2 == 1 && i % 2 == 1)
                    v = -v;
                sum += v * std::sin(pi / 36 * (i + 0.5L)) *
                       std::cos(pi / 72 * (2 * i + 19) * (2 * j + 1));
            }
            expected[static_cast<std::size_t>(band * 18 + j)] = std::sqrt(2.0L / 18) * sum;
        }
    // The encoder's butterflies; the decoder's inverse rotation must undo them.
    const Real c[8] = {-0.6L, -0.535L, -0.33L, -0.185L, -0.095L, -0.041L, -0.0142L, -0.0037L};
    std::vector<Real> restored(576);
    for (int band = 1; band < 32; ++band)
        for (int i = 0; i < 8; ++i) {
            const Real cs = 1 / std::sqrt(1 + c[i] * c[i]);
            const Real ca = c[i] / std::sqrt(1 + c[i] * c[i]);
            Real& upper = expected[static_cast<std::size_t>(band * 18 - 1 - i)];
            Real& lower = expected[static_cast<std::size_t>(band * 18 + i)];
            const Real u = upper;
            const Real l = lower;
            upper = u * cs + l * ca;
            lower = l * cs - u * ca;
        }
    for (int i = 0; i < 576; ++i)
        ASSERT_NEAR(lines[static_cast<std::size_t>(i)],
                    static_cast<double>(expected[static_cast<std::size_t>(i)]), 1e-9)
            << "line " << i;
}

// The first pass's single-precision builds compute what the double ones do,
// to within float rounding: a wrong table or a misplaced value would be as
// wrong on every SIMD path, which the path tests cannot see.
TEST(SinglePrecision, FollowsTheDoubleBuilds)
{
    struct Case {
        const char* name;
        // The double build's outputs and the float build's, on one input.
        std::function<void(const std::vector<double>&, std::vector<double>&, std::vector<double>&)>
            run;
    };
    auto widened = [](const std::vector<float>& v) {
        return std::vector<double>(v.begin(), v.end());
    };
    auto mdct_case = [&](std::vector<double> window, int half) {
        return [=](const std::vector<double>& x, std::vector<double>& exact,
                   std::vector<double>& rounded) {
            const MdctPlan plan = make_mdct_plan(half);
            const MdctPlanFloat plan_float = make_mdct_plan_float(half);
            const std::vector<float> xf(x.begin(), x.end());
            const std::vector<float> wf(window.begin(), window.end());
            std::vector<double> scratch(2 * static_cast<std::size_t>(half));
            std::vector<float> out(static_cast<std::size_t>(half)), scratch_f(scratch.size());
            exact.resize(static_cast<std::size_t>(half));
            mdct(plan, x.data(), window.data(), exact.data(), scratch.data());
            mdct_float(plan_float, xf.data(), wf.data(), out.data(), scratch_f.data());
            rounded = widened(out);
        };
    };
    const HybridFilterbank bank = make_hybrid_filterbank();
    const HybridFilterbankFloat bank_float = single_precision(bank);
    const Case cases[] = {
        {"MDCT 1024, sine", mdct_case(sine_window(1024), 1024)},
        {"MDCT 1024, KBD", mdct_case(kbd_window(1024, 4.0), 1024)},
        {"MDCT 24, sine (the plain loops)", mdct_case(sine_window(24), 24)},
        {"polyphase bank",
         [&](const std::vector<double>& x, std::vector<double>& exact,
             std::vector<double>& rounded) {
             const std::vector<float> xf(x.begin(), x.end());
             double out[polyphase_bands];
             float out_f[polyphase_bands];
             polyphase_analysis(bank.polyphase, x.data() + 600, out);
             polyphase_analysis_float(bank_float.polyphase, xf.data() + 600, out_f);
             exact.assign(out, out + polyphase_bands);
             rounded.assign(out_f, out_f + polyphase_bands);
         }},
        {"MP3 granule lines",
         [&](const std::vector<double>& x, std::vector<double>& exact,
             std::vector<double>& rounded) {
             const std::vector<float> xf(x.begin(), x.end());
             std::vector<double> scratch(2 * 576);
             std::vector<float> out(576), scratch_f(2 * 576);
             exact.resize(576);
             granule_lines(bank, x.data(), exact.data(), scratch.data());
             granule_lines_float(bank_float, xf.data(), out.data(), scratch_f.data());
             rounded = widened(out);
         }},
    };
    const std::vector<double> x = random_signal(2048, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> exact, rounded;
        c.run(x, exact, rounded);
        ASSERT_EQ(exact.size(), rounded.size());
        const double scale = max_abs(exact);
        ASSERT_GT(scale, 1000.0);
        for (std::size_t i = 0; i < exact.size(); ++i)
            ASSERT_NEAR(rounded[i], exact[i], 2e-6 * scale) << "value " << i;
    }
}

// The float count agrees with the double one on the same coefficients but
// where float rounding moves a coefficient across its band's limit.
TEST(SinglePrecision, NearZeroCountFollowsTheDoubleOne)
{
    // Bands of a decoded-looking spectrum: loud ones with zeroed lines at
    // the rounding floor, and quiet ones that take no part.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> loud(-3000.0, 3000.0);
    std::uniform_real_distribution<double> floor(-0.6, 0.6);
    std::vector<double> c(1024);
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = i / 16 % 5 == 4 ? floor(rng) : i % 3 == 0 ? floor(rng) : loud(rng);
    const std::vector<float> cf(c.begin(), c.end());
    for (const int width : {16, 8, 5}) {
        SCOPED_TRACE(width);
        NearZeroCount exact, rounded;
        count_near_zero(c.data(), 1024, width, exact);
        count_near_zero_float(cf.data(), 1024, width, rounded);
        EXPECT_GT(exact.near_zero, 100.0);
        EXPECT_EQ(rounded.eligible, exact.eligible);
        EXPECT_NEAR(rounded.near_zero, exact.near_zero, 2.0);
    }
}

}  // namespace
}  // namespace tonarium
