#include "traces/resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <numeric>

#include "dsp/kaiser.h"
#include "traces/simd_dispatch.h"

namespace tonarium {

namespace {

constexpr int half_taps = 32;
constexpr double kaiser_beta = 9.0;
constexpr double cutoff_share = 0.97;

// Outputs a whole number of steps apart share their phase, so one kernel tap
// multiplies each one's own input sample: `lanes` such outputs, a stretch of
// whole steps apart, are summed side by side (one vector register on AVX2),
// and `together` outputs of a stretch at once, so that no sum waits on
// another. Each is still its own products added in tap order.
constexpr std::uint64_t lanes = 4;
constexpr std::uint64_t together = 4;

// Two or four doubles side by side: GCC's vector extension gives each lane
// exactly a double's operations (and no fused multiply-add in this build), so
// either gives, lane by lane, the bits of the plain sum. Only a function
// compiled for AVX2 may hold a Quad.
typedef double Pair __attribute__((vector_size(16)));
typedef double Quad __attribute__((vector_size(32)));

double sinc(double x)
{
    if (std::abs(x) < 1e-12)
        return 1.0;
    return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

// Output n alone: its kernel's products with the input samples in range, in
// tap order (near the ends the kernel runs off the signal).
double one_output(const ResamplePlan& p, const std::vector<double>& in, std::uint64_t n)
{
    const std::uint64_t position = n * p.down;
    const auto base = static_cast<std::int64_t>(position / p.up);
    const double* kernel = p.kernels.data() + (position % p.up) * 2 * p.taps;
    const std::int64_t first = base - static_cast<std::int64_t>(p.taps) + 1;
    const auto last = static_cast<std::int64_t>(in.size()) - 1;
    double sum = 0.0;
    if (first >= 0 && first + static_cast<std::int64_t>(2 * p.taps) - 1 <= last) {
        const double* x = in.data() + first;
        for (std::size_t t = 0; t < 2 * p.taps; ++t)
            sum += x[t] * kernel[t];
        return sum;
    }
    for (std::size_t t = 0; t < 2 * p.taps; ++t) {
        const std::int64_t k = first + static_cast<std::int64_t>(t);
        if (k >= 0 && k <= last)
            sum += in[static_cast<std::size_t>(k)] * kernel[t];
    }
    return sum;
}

// Outputs m .. m + count - 1 of every lane's stretch, in Vectors of two or
// four lanes. rows[r * lanes + j] is the input sample r past the first of
// lane j's stretch (each lane's lane_inputs past the one before), out the
// block's first output.
template <class Vector, std::uint64_t count>
__attribute__((always_inline)) inline void step_outputs(const ResamplePlan& p, const double* rows,
                                                        std::uint64_t m, double* out)
{
    constexpr std::uint64_t width = sizeof(Vector) / sizeof(double);
    constexpr std::uint64_t vectors = lanes / width;
    const std::size_t length = 2 * p.taps;
    const double* kernel[count];
    const double* x[count];
    for (std::uint64_t g = 0; g < count; ++g) {
        kernel[g] = p.kernels.data() + p.phase_of[m + g] * length;
        x[g] = rows + p.advance_of[m + g] * lanes;
    }
    Vector sum[count][vectors] = {};
    for (std::size_t t = 0; t < length; ++t)
        for (std::uint64_t g = 0; g < count; ++g) {
            const double k = kernel[g][t];
            for (std::uint64_t v = 0; v < vectors; ++v) {
                Vector row;
                std::memcpy(&row, x[g] + t * lanes + v * width, sizeof row);
                sum[g][v] += row * k;
            }
        }
    for (std::uint64_t g = 0; g < count; ++g)
        for (std::uint64_t v = 0; v < vectors; ++v)
            for (std::uint64_t i = 0; i < width; ++i)
                out[(v * width + i) * p.lane_outputs + m + g] = sum[g][v][i];
}

template <class Vector>
__attribute__((always_inline)) inline void block_outputs(const ResamplePlan& p, const double* rows,
                                                         double* out)
{
    std::uint64_t m = 0;
    for (; m + together <= p.lane_outputs; m += together)
        step_outputs<Vector, together>(p, rows, m, out);
    for (; m < p.lane_outputs; ++m)
        step_outputs<Vector, 1>(p, rows, m, out);
}

void block_outputs_pairs(const ResamplePlan& p, const double* rows, double* out)
{
    block_outputs<Pair>(p, rows, out);
}

#if TONARIUM_TRACES_AVX2
TONARIUM_AVX2_TARGET void block_outputs_quads(const ResamplePlan& p, const double* rows,
                                              double* out)
{
    block_outputs<Quad>(p, rows, out);
}
#endif

}  // namespace

ResamplePlan plan_resample(std::uint32_t from_rate, std::uint32_t to_rate)
{
    ResamplePlan p;
    if (from_rate == 0 || to_rate == 0)
        return p;
    const std::uint64_t g = std::gcd(from_rate, to_rate);
    p.up = to_rate / g;
    p.down = from_rate / g;
    // Cut-off in cycles per input sample, and the kernel's reach in input
    // samples: wider when the rate falls, so the kernel spans as many
    // output samples either way.
    const double ratio = std::min(1.0, static_cast<double>(p.up) / static_cast<double>(p.down));
    const double cutoff = 0.5 * ratio * cutoff_share;
    const double reach = half_taps / ratio;
    p.taps = static_cast<std::size_t>(std::ceil(reach));
    // kaiser(x, beta), with its divisor I0(beta) made once.
    const double i0_beta = bessel_i0(kaiser_beta);
    p.kernels.resize(static_cast<std::size_t>(p.up) * 2 * p.taps);
    for (std::uint64_t phase = 0; phase < p.up; ++phase) {
        const double frac = static_cast<double>(phase) / static_cast<double>(p.up);
        double* kernel = p.kernels.data() + phase * 2 * p.taps;
        for (std::size_t t = 0; t < 2 * p.taps; ++t) {
            const double u = frac - (static_cast<double>(t) - static_cast<double>(p.taps) +
                                     1.0);  // distance from input sample
            const double x = u / reach;
            const double window = std::abs(x) >= 1.0
                                      ? 0.0
                                      : bessel_i0(kaiser_beta * std::sqrt(1.0 - x * x)) / i0_beta;
            kernel[t] = 2.0 * cutoff * sinc(2.0 * cutoff * u) * window;
        }
    }
    // Whole steps, at least `together` outputs.
    const std::uint64_t steps = (together + p.up - 1) / p.up;
    p.lane_outputs = steps * p.up;
    p.lane_inputs = steps * p.down;
    for (std::uint64_t m = 0; m < p.lane_outputs; ++m) {
        p.phase_of.push_back(static_cast<std::uint32_t>(m * p.down % p.up));
        p.advance_of.push_back(static_cast<std::uint32_t>(m * p.down / p.up));
    }
    return p;
}

std::vector<double> resample(const ResamplePlan& p, const std::vector<double>& in)
{
    if (p.up == 0)
        return {};
    const auto frames = static_cast<std::uint64_t>(in.size());
    const std::uint64_t out_frames = frames * p.up / p.down;
    std::vector<double> out(static_cast<std::size_t>(out_frames));
    // Blocks of `lanes` stretches whose inputs all lie inside the signal go side
    // by side; the rest (the ends, a last part block) one output at a time.
    const std::uint64_t block = lanes * p.lane_outputs;
    const std::uint64_t rows = p.advance_of.back() + 2 * p.taps;
    const auto last = static_cast<std::int64_t>(frames) - 1;
    std::vector<double> lane_rows(static_cast<std::size_t>(rows * lanes));
    [[maybe_unused]] const bool wide = use_avx2();
    std::uint64_t n = 0;
    for (; n + block <= out_frames; n += block) {
        const std::int64_t first = static_cast<std::int64_t>(n / p.lane_outputs * p.lane_inputs) -
                                   static_cast<std::int64_t>(p.taps) + 1;
        const std::int64_t end =
            first + static_cast<std::int64_t>(rows - 1 + (lanes - 1) * p.lane_inputs);
        if (first < 0 || end > last) {
            for (std::uint64_t k = n; k < n + block; ++k)
                out[static_cast<std::size_t>(k)] = one_output(p, in, k);
            continue;
        }
        const double* from = in.data() + first;
        for (std::uint64_t r = 0; r < rows; ++r)
            for (std::uint64_t j = 0; j < lanes; ++j)
                lane_rows[r * lanes + j] = from[r + j * p.lane_inputs];
        double* to = out.data() + n;
#if TONARIUM_TRACES_AVX2
        if (wide) {
            block_outputs_quads(p, lane_rows.data(), to);
            continue;
        }
#endif
        block_outputs_pairs(p, lane_rows.data(), to);
    }
    for (; n < out_frames; ++n)
        out[static_cast<std::size_t>(n)] = one_output(p, in, n);
    return out;
}

std::vector<double> resample(const std::vector<double>& in, std::uint32_t from_rate,
                             std::uint32_t to_rate)
{
    return resample(plan_resample(from_rate, to_rate), in);
}

}  // namespace tonarium
