#include "decision/set_evidence.h"

#include <algorithm>
#include <cmath>

namespace tonarium {

namespace {

// Rescale the set scores once the larger leaves [2^-500, 2^500]: far from
// both ends of the double range, so one track's factor (at most about 12)
// can never overflow or underflow them.
constexpr int rescale_exponent = 500;

}  // namespace

void init_set_scores(SetEvidence& set)
{
    set.set_score_mpeg = 1.0;
    set.set_score_cdda = 1.0;
}

void multiply_set_scores(SetEvidence& set, double mpeg_factor, double cdda_factor)
{
    set.set_score_mpeg *= mpeg_factor;
    set.set_score_cdda *= cdda_factor;

    const double larger = std::max(set.set_score_mpeg, set.set_score_cdda);
    if (!(larger > 0.0) || !std::isfinite(larger))
        return;
    if (larger > std::ldexp(1.0, rescale_exponent) || larger < std::ldexp(1.0, -rescale_exponent)) {
        const int shift = -std::ilogb(larger);
        set.set_score_mpeg = std::ldexp(set.set_score_mpeg, shift);
        set.set_score_cdda = std::ldexp(set.set_score_cdda, shift);
    }
}

void fold_set_evidence(SetEvidence& set, const SetEvidence& track)
{
    // A single track's scores are its factors times 1.0, exact and never
    // rescaled, so multiplying them in repeats the direct evaluation.
    multiply_set_scores(set, track.set_score_mpeg, track.set_score_cdda);
}

TrackClass conclude_set(const SetEvidence& set, double& probability)
{
    const double mpeg = set.set_score_mpeg;
    const double cdda = set.set_score_cdda;
    if (mpeg > 2.0 * cdda) {
        probability = mpeg / (mpeg + cdda);
        return TrackClass::mpeg;
    }
    if (cdda > 2.0 * mpeg) {
        probability = cdda / (mpeg + cdda);
        return TrackClass::cdda;
    }
    return TrackClass::not_qualified;
}

}  // namespace tonarium
