#include "dsp/robust_z.h"

#include <algorithm>
#include <cmath>

#include "dsp/median.h"

namespace tonarium {

double share_spread(const std::vector<double>& shares, double centre, double eligible)
{
    std::vector<double> deviations;
    for (double v : shares)
        deviations.push_back(std::abs(v - centre));
    double spread = mad_to_deviation * median(deviations);
    if (eligible > 0.0)
        spread = std::max(
            spread, std::sqrt(std::max(centre * (1.0 - centre), min_share_variance) / eligible));
    return spread;
}

ShareSpread spread_of_shares(const std::vector<double>& shares, double eligible)
{
    const double centre = median(shares);
    return {centre, share_spread(shares, centre, eligible)};
}

double robust_z(double share, const ShareSpread& against)
{
    return against.spread > 0.0 ? (share - against.centre) / against.spread : 0.0;
}

}  // namespace tonarium
