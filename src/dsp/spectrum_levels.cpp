#include "dsp/spectrum_levels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "dsp/median.h"

namespace tonarium {

std::vector<double> smoothed_levels(const std::vector<double>& power,
                                    const std::vector<double>& window, std::uint64_t transformed)
{
    constexpr int smoothing_bins = spectrum_smoothing_bins;
    double window_energy = 0.0;
    for (const double w : window)
        window_energy += w * w;
    const double norm = 1.0 / (window_energy * static_cast<double>(transformed));
    const int bins_count = static_cast<int>(power.size());
    std::vector<double> level(power.size());
    for (int k = 0; k < bins_count; ++k) {
        const int lo = std::max(0, k - smoothing_bins);
        const int hi = std::min(bins_count - 1, k + smoothing_bins);
        double sum = 0.0;
        for (int j = lo; j <= hi; ++j)
            sum += power[static_cast<std::size_t>(j)];
        level[static_cast<std::size_t>(k)] = 10.0 * std::log10(sum * norm / (hi - lo + 1) + 1e-30);
    }
    return level;
}

double reference_floor(const std::vector<double>& level, double hz_per_bin, double absolute_db)
{
    std::vector<double> reference;
    for (int k = 1; k < static_cast<int>(level.size()); ++k) {
        const double hz = k * hz_per_bin;
        if (hz >= reference_low_hz && hz <= reference_high_hz)
            reference.push_back(level[static_cast<std::size_t>(k)]);
    }
    return std::max(upper_median(std::move(reference)) - relative_floor_db, absolute_db);
}

int highest_above(const std::vector<double>& level, double floor_db)
{
    for (int k = static_cast<int>(level.size()) - 1; k >= 1; --k)
        if (level[static_cast<std::size_t>(k)] > floor_db)
            return k;
    return 0;
}

}  // namespace tonarium
