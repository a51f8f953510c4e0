#include "decision/decision_cascade.h"

#include <cstdint>

#include "likelihood/likelihood_model.h"
#include "scorer/neural_scorer.h"

namespace tonarium {

namespace {

// Almost perfectly linear phase at the top of the band, with boundary
// detectors that agree, is what an MPEG decoder leaves: no scorer is needed.
constexpr double linear_phase_limit = 0.05;
constexpr double boundary_agreement_hz = 4500.0;
constexpr double phase_test_probability = 0.95;
constexpr double phase_test_cdda_factor = 0.05;

struct StageOutcome {
    TrackClass class_code;
    double mpeg_likelihood;
    double cdda_likelihood;
};

StageOutcome run_stage(const TrackFeatures& features, int stage, TrackResult& result)
{
    const double score = score_stage(features.row, stage);
    const StageClass decided = classify_stage(score, stage);
    const StageOutcome outcome{static_cast<TrackClass>(decided.class_code), decided.mpeg_likelihood,
                               decided.cdda_likelihood};
    result.stage_probability[static_cast<std::size_t>(result.stage_count)] = decided.probability;
    result.verdict = outcome.class_code;
    result.probability = decided.probability;
    ++result.stage_count;
    return outcome;
}

// A final stage outcome. A narrow spectral peak (a tone, or a synthesiser)
// fools the MPEG class, so it withdraws an MPEG verdict; it never touches CDDA.
void conclude_stage(const StageOutcome& outcome, const TrackFeatures& features, SetEvidence& set,
                    TrackResult& result)
{
    if (outcome.class_code == TrackClass::mpeg && features.spectral_peak_score > 0.0) {
        result.verdict = TrackClass::not_qualified;
        return;
    }
    multiply_set_scores(set, outcome.mpeg_likelihood, outcome.cdda_likelihood);
}

}  // namespace

void run_decision_cascade(const TrackFeatures& features, double phase_sigma_min, SetEvidence& set,
                          TrackResult& result)
{
    if (phase_sigma_min < linear_phase_limit && features.boundary_spread < boundary_agreement_hz) {
        result.verdict = TrackClass::mpeg;
        result.stage_probability[0] = phase_test_probability;
        result.probability = phase_test_probability;
        multiply_set_scores(set, phase_test_probability, phase_test_cdda_factor);
        return;
    }

    const StageOutcome first = run_stage(features, 0, result);
    if (first.class_code == TrackClass::mpeg) {
        conclude_stage(first, features, set, result);
        return;
    }
    conclude_stage(run_stage(features, 1, result), features, set, result);
}

}  // namespace tonarium
