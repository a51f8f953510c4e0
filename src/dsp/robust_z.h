// The detection statistic of the codec-grid searches: how far one offset's
// share of near-zero values stands above the shares at other offsets, in
// robust standard deviations.
#pragma once

#include <vector>

namespace tonarium {

// The median absolute deviation of normal data times this is its standard
// deviation.
constexpr double mad_to_deviation = 1.4826;
// The share's binomial variance is never taken below this, so a share near 0
// or 1 still has a spread.
constexpr double min_share_variance = 1e-4;

// Where a list of shares centres and how widely it spreads.
struct ShareSpread {
    double centre = 0.0;  // the median share
    double spread = 0.0;  // 0 or below: no z-score can be read
};

// The scaled median absolute deviation of `shares` about `centre`, never
// below the binomial spread of a share over `eligible` values (when
// `eligible` is above 0).
double share_spread(const std::vector<double>& shares, double centre, double eligible);

// The median of `shares` and their spread about it, as share_spread().
ShareSpread spread_of_shares(const std::vector<double>& shares, double eligible);

// The z-score of `share` against `against`; 0 when it has no spread.
double robust_z(double share, const ShareSpread& against);

}  // namespace tonarium
