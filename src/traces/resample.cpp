#include "traces/resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

#include "dsp/kaiser.h"

namespace tonarium {

namespace {

constexpr int half_taps = 32;
constexpr double kaiser_beta = 9.0;
constexpr double cutoff_share = 0.97;

double sinc(double x)
{
    if (std::abs(x) < 1e-12)
        return 1.0;
    return std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

}  // namespace

std::vector<double> resample(const std::vector<double>& in, std::uint32_t from_rate,
                             std::uint32_t to_rate)
{
    if (from_rate == 0 || to_rate == 0)
        return {};
    const std::uint64_t g = std::gcd(from_rate, to_rate);
    const std::uint64_t up = to_rate / g;      // output samples per step
    const std::uint64_t down = from_rate / g;  // input samples per step
    // Cut-off in cycles per input sample, and the kernel's reach in input
    // samples: wider when the rate falls, so the kernel spans as many
    // output samples either way.
    const double ratio = std::min(1.0, static_cast<double>(up) / static_cast<double>(down));
    const double cutoff = 0.5 * ratio * cutoff_share;
    const double reach = half_taps / ratio;
    const auto taps = static_cast<std::size_t>(std::ceil(reach));

    // One kernel per phase (the fraction of an input sample the output
    // instant falls at): `up` phases, each 2 * taps long.
    std::vector<double> kernels(static_cast<std::size_t>(up) * 2 * taps);
    for (std::uint64_t phase = 0; phase < up; ++phase) {
        const double frac = static_cast<double>(phase) / static_cast<double>(up);
        double* kernel = kernels.data() + phase * 2 * taps;
        for (std::size_t t = 0; t < 2 * taps; ++t) {
            const double u = frac - (static_cast<double>(t) - static_cast<double>(taps) +
                                     1.0);  // distance from input sample
            const double x = u / reach;
            const double window = std::abs(x) >= 1.0 ? 0.0 : kaiser(x, kaiser_beta);
            kernel[t] = 2.0 * cutoff * sinc(2.0 * cutoff * u) * window;
        }
    }

    const auto frames = static_cast<std::uint64_t>(in.size());
    const std::uint64_t out_frames = frames * up / down;
    std::vector<double> out(static_cast<std::size_t>(out_frames));
    const auto last = static_cast<std::int64_t>(frames) - 1;
    for (std::uint64_t n = 0; n < out_frames; ++n) {
        const std::uint64_t position = n * down;
        const auto base = static_cast<std::int64_t>(position / up);
        const double* kernel = kernels.data() + (position % up) * 2 * taps;
        const std::int64_t first = base - static_cast<std::int64_t>(taps) + 1;
        double sum = 0.0;
        if (first >= 0 && first + static_cast<std::int64_t>(2 * taps) - 1 <= last) {
            const double* x = in.data() + first;
            for (std::size_t t = 0; t < 2 * taps; ++t)
                sum += x[t] * kernel[t];
        } else {
            for (std::size_t t = 0; t < 2 * taps; ++t) {
                const std::int64_t k = first + static_cast<std::int64_t>(t);
                if (k >= 0 && k <= last)
                    sum += in[static_cast<std::size_t>(k)] * kernel[t];
            }
        }
        out[static_cast<std::size_t>(n)] = sum;
    }
    return out;
}

}  // namespace tonarium
