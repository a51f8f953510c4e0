#include "evaluation/decision_cascade.h"

#include <algorithm>
#include <cmath>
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

// Rescale the set scores once the larger leaves [2^-500, 2^500]: far from
// both ends of the double range, so one track's factor (at most about 12)
// can never overflow or underflow them.
constexpr int rescale_exponent = 500;

struct StageOutcome {
    std::int32_t class_code;
    double mpeg_likelihood;
    double cdda_likelihood;
};

StageOutcome run_stage(const TrackFeatures& features, int stage, TrackResult& result)
{
    const double score = score_stage(features.row, stage);
    StageOutcome outcome{};
    double probability = 0.0;
    classify_stage(score, outcome.class_code, probability, stage, outcome.mpeg_likelihood,
                   outcome.cdda_likelihood);
    result.stage_probability[static_cast<std::size_t>(result.stage_count)] = probability;
    result.verdict = outcome.class_code;
    ++result.stage_count;
    return outcome;
}

// A final stage outcome. A narrow spectral peak (a tone, or a synthesiser)
// fools the MPEG class, so it withdraws an MPEG verdict; it never touches CDDA.
void conclude_stage(const StageOutcome& outcome, const TrackFeatures& features,
                    AnalysisContext& context, TrackResult& result)
{
    if (outcome.class_code == class_mpeg && features.spectral_peak_score > 0.0) {
        result.verdict = class_not_qualified;
        return;
    }
    multiply_set_scores(context, outcome.mpeg_likelihood, outcome.cdda_likelihood);
}

}  // namespace

void multiply_set_scores(AnalysisContext& context, double mpeg_factor, double cdda_factor)
{
    context.set_score_mpeg *= mpeg_factor;
    context.set_score_cdda *= cdda_factor;

    const double larger = std::max(context.set_score_mpeg, context.set_score_cdda);
    if (!(larger > 0.0) || !std::isfinite(larger))
        return;
    if (larger > std::ldexp(1.0, rescale_exponent) || larger < std::ldexp(1.0, -rescale_exponent)) {
        const int shift = -std::ilogb(larger);
        context.set_score_mpeg = std::ldexp(context.set_score_mpeg, shift);
        context.set_score_cdda = std::ldexp(context.set_score_cdda, shift);
    }
}

void run_decision_cascade(const TrackFeatures& features, AnalysisContext& context,
                          TrackResult& result)
{
    if (context.phase_sigma_min < linear_phase_limit &&
        features.boundary_spread < boundary_agreement_hz) {
        result.verdict = class_mpeg;
        result.stage_probability[0] = phase_test_probability;
        multiply_set_scores(context, phase_test_probability, phase_test_cdda_factor);
        return;
    }

    const StageOutcome first = run_stage(features, 0, result);
    if (first.class_code == class_mpeg) {
        conclude_stage(first, features, context, result);
        return;
    }
    conclude_stage(run_stage(features, 1, result), features, context, result);
}

}  // namespace tonarium
