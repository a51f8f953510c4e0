// The evidence of a set of tracks (a run of the tool, an album): each judged
// track multiplies in the likelihoods of its deciding stage, and the set's
// conclusion weighs the two products.
#pragma once

#include "decision/track_result.h"

namespace tonarium {

struct SetEvidence {
    double set_score_mpeg = 1.0;
    double set_score_cdda = 1.0;
};

// Both scores back to 1.0: a set with no evidence yet.
void init_set_scores(SetEvidence& set);

// Multiplies the scores by one track's class factors. Over a long set the
// plain products leave the range of a double, so both are kept rescaled by a
// common power of two, which changes neither their ratio nor any comparison.
void multiply_set_scores(SetEvidence& set, double mpeg_factor, double cdda_factor);

// Adds a track whose evidence was gathered on its own (starting from 1.0):
// the same bits as if it had been evaluated into `set` directly. Products of
// doubles depend on their order, so tracks must be folded in set order.
void fold_set_evidence(SetEvidence& set, const SetEvidence& track);

// MPEG or CDDA when one score is more than twice the other, with that class's
// share of the two as probability; otherwise not qualified (probability untouched).
TrackClass conclude_set(const SetEvidence& set, double& probability);

}  // namespace tonarium
