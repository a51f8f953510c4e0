#include "fft/long_term_spectrum.h"

#include <fftw3.h>

#include <utility>

#include "dsp/spectrum_levels.h"

namespace tonarium {

LongTermSpectrum make_long_term_spectrum(int points, int stride, std::vector<double> window)
{
    LongTermSpectrum s;
    s.points = points;
    s.stride = stride;
    const auto bins_count = static_cast<std::size_t>(points / 2 + 1);
    s.block = fftw_reals(static_cast<std::size_t>(points));
    s.bins = fftw_complexes(bins_count);
    if (s.block && s.bins)
        s.plan = plan_real_to_complex(points, s.block.get(), s.bins.get());
    if (s.plan) {
        s.window = std::move(window);
        s.power.assign(bins_count, 0.0);
    }
    return s;
}

void transform_block(LongTermSpectrum& s)
{
    double* block = s.block.get();
    for (int i = 0; i < s.points; ++i)
        block[i] *= s.window[static_cast<std::size_t>(i)];
    fftw_execute_dft_r2c(s.plan.get(), block, reinterpret_cast<fftw_complex*>(s.bins.get()));
    const int bins_count = s.points / 2 + 1;
    for (int k = 0; k < bins_count; ++k)
        s.power[static_cast<std::size_t>(k)] += std::norm(s.bins.get()[k]);
    ++s.transformed;
}

std::optional<SpectrumReading> read_spectrum(const LongTermSpectrum& s, std::uint32_t sample_rate,
                                             double absolute_floor_db)
{
    if (!s.plan || s.transformed == 0)
        return std::nullopt;
    SpectrumReading r;
    r.level = smoothed_levels(s.power, s.window, s.transformed);
    r.hz_per_bin = static_cast<double>(sample_rate) / s.points;
    r.floor_db = reference_floor(r.level, r.hz_per_bin, absolute_floor_db);
    r.top = highest_above(r.level, r.floor_db);
    return r;
}

}  // namespace tonarium
