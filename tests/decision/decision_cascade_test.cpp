/*
 * Feeds hand-made feature rows to the decision cascade and compares the verdict, the recorded
 * probabilities and the set scores with what the stage scorer itself returns. Expected values
 * therefore follow the trained sets, and the tests pin the path taken: the phase test first, then
 * stage 0, then stage 1, with the peak score able to disqualify an MPEG call. Each decided track
 * multiplies one pair of factors into a SetEvidence. The later tests work on that product alone:
 * its range over long sets, exact zeros, and folding in track order.
 */
#include "decision/decision_cascade.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "likelihood/likelihood_model.h"

namespace tonarium {
namespace {

// Feature rows that steer the two scorer stages (checked below through the
// scorer itself, so a change of the trained sets shows up here first).
TrackFeatures row_of(double value)
{
    // The empty initializer also gives the peak score and the boundary spread defined values.
    // Tests that leave them alone count on those defaults neither disqualifying an MPEG call nor
    // blocking the phase test.
    TrackFeatures f{};
    for (std::size_t i = 0; i < 8; ++i)
        f.row.values[i] = value;
    return f;
}

// A sharp 17 kHz wall with agreeing detectors and an almost regular phase:
// stage 0 calls it MPEG.
TrackFeatures mpeg_at_stage_0()
{
    TrackFeatures f{};
    const double v[8] = {17000, 16900, 17300, 16900, 17000, 0.1, 0.83, 0.83};
    for (std::size_t i = 0; i < 8; ++i)
        f.row.values[i] = v[i];
    return f;
}
// Stage 0 calls this row CDDA, which is what sends it on to stage 1; stage 1 then calls it MPEG.
TrackFeatures cdda_then_mpeg()
{
    return row_of(1e9);
}  // every input saturated at +1
// Both stages call this row CDDA, so an MPEG verdict on it can come only from the phase test.
TrackFeatures cdda_then_cdda()
{
    return row_of(-1e9);
}  // every input saturated at -1

// Scores and classifies one stage without the cascade, so the tests get expected probabilities and
// likelihoods by the same arithmetic and can compare them exactly.
StageClass stage_of(const TrackFeatures& f, int stage)
{
    return classify_stage(score_stage(f.row, stage), stage);
}

struct CascadeRun {
    TrackResult result{};
    double mpeg = 0.0;  // set scores after the track
    double cdda = 0.0;
};

// The default sigma of 1.0 lies above the 0.05 limit and keeps the phase test from deciding. The
// evidence is new on every call and starts at 1.0, so the returned scores are exactly the factors
// this one track contributed.
CascadeRun run(const TrackFeatures& f, double phase_sigma_min = 1.0)
{
    SetEvidence set;
    CascadeRun r;
    run_decision_cascade(f, phase_sigma_min, set, r.result);
    r.mpeg = set.set_score_mpeg;
    r.cdda = set.set_score_cdda;
    return r;
}

// Class code 0 stands for MPEG and 1 for CDDA. If a row stops taking its path, this test fails and
// the cases built on that row below no longer exercise the branch they are named after.
TEST(DecisionCascade, SteeringRowsTakeTheirPaths)
{
    EXPECT_EQ(stage_of(mpeg_at_stage_0(), 0).class_code, 0);
    EXPECT_EQ(stage_of(cdda_then_mpeg(), 0).class_code, 1);
    EXPECT_EQ(stage_of(cdda_then_mpeg(), 1).class_code, 0);
    EXPECT_EQ(stage_of(cdda_then_cdda(), 0).class_code, 1);
    EXPECT_EQ(stage_of(cdda_then_cdda(), 1).class_code, 1);
}

TEST(DecisionCascade, EveryOutcome)
{
    struct Case {
        std::string name;
        TrackFeatures features;
        double phase_sigma_min;
        TrackClass verdict;
        int stage_count;
        std::vector<int> stages;  // the stages whose probabilities are recorded
        int factor_stage;         // -1: none, -2: the phase test, else that stage's likelihoods
    };
    // A score above 0 turns an MPEG call into not_qualified: 0.3 does so, while exactly 0 and -1
    // leave the verdict alone. The features come in by value, so the shared row is not changed.
    auto with_peak = [](TrackFeatures f, double score) {
        f.spectral_peak_score = score;
        return f;
    };
    // The phase test needs a spread below 4500 together with a sigma below 0.05. Both limits are
    // strict, and a NaN sigma fails the comparison, so such a track goes on to the stages.
    auto with_spread = [](TrackFeatures f, double spread) {
        f.boundary_spread = spread;
        return f;
    };
    const std::vector<Case> cases = {
        {"phase test", with_spread(cdda_then_cdda(), 100.0), 0.01, TrackClass::mpeg, 0, {}, -2},
        {"phase test, sigma exactly 0.05",
         with_spread(mpeg_at_stage_0(), 100.0),
         0.05,
         TrackClass::mpeg,
         1,
         {0},
         0},
        {"phase test, spread exactly 4500",
         with_spread(mpeg_at_stage_0(), 4500.0),
         0.01,
         TrackClass::mpeg,
         1,
         {0},
         0},
        {"phase test, NaN sigma", mpeg_at_stage_0(), std::nan(""), TrackClass::mpeg, 1, {0}, 0},
        {"stage 0 MPEG, peak",
         with_peak(mpeg_at_stage_0(), 0.3),
         1.0,
         TrackClass::not_qualified,
         1,
         {0},
         -1},
        {"stage 0 MPEG, peak score exactly 0",
         with_peak(mpeg_at_stage_0(), 0.0),
         1.0,
         TrackClass::mpeg,
         1,
         {0},
         0},
        {"stage 0 MPEG, no peak",
         with_peak(mpeg_at_stage_0(), -1.0),
         1.0,
         TrackClass::mpeg,
         1,
         {0},
         0},
        {"stage 1 MPEG, peak",
         with_peak(cdda_then_mpeg(), 0.3),
         1.0,
         TrackClass::not_qualified,
         2,
         {0, 1},
         -1},
        {"stage 1 MPEG, no peak",
         with_peak(cdda_then_mpeg(), -1.0),
         1.0,
         TrackClass::mpeg,
         2,
         {0, 1},
         1},
        {"stage 1 CDDA, peak does not matter",
         with_peak(cdda_then_cdda(), 5.0),
         1.0,
         TrackClass::cdda,
         2,
         {0, 1},
         1},
    };
    for (const Case& c : cases) {
        const CascadeRun r = run(c.features, c.phase_sigma_min);
        EXPECT_EQ(r.result.verdict, c.verdict) << c.name;
        EXPECT_EQ(r.result.stage_count, c.stage_count) << c.name;
        // The deciding probability: the phase test's, or the last stage's.
        const double deciding =
            c.stage_count == 0 ? 0.95 : stage_of(c.features, c.stage_count - 1).probability;
        EXPECT_EQ(r.result.probability, deciding) << c.name;
        for (int stage : c.stages)
            EXPECT_EQ(r.result.stage_probability[static_cast<std::size_t>(stage)],
                      stage_of(c.features, stage).probability)
                << c.name << ", stage " << stage;
        // The phase test stores its 0.95 in slot 0 although stage_count stays 0, so this slot is
        // checked here and not through the list of stages.
        if (c.factor_stage == -2) {
            EXPECT_EQ(r.result.stage_probability[0], 0.95) << c.name;
            EXPECT_EQ(r.mpeg, 0.95) << c.name;
            EXPECT_EQ(r.cdda, 0.05) << c.name;
        } else if (c.factor_stage == -1) {
            // A disqualified track adds no evidence: both scores keep their starting value of 1.0.
            EXPECT_EQ(r.mpeg, 1.0) << c.name;
            EXPECT_EQ(r.cdda, 1.0) << c.name;
        } else {
            const StageClass s = stage_of(c.features, c.factor_stage);
            EXPECT_EQ(r.mpeg, s.mpeg_likelihood) << c.name;
            EXPECT_EQ(r.cdda, s.cdda_likelihood) << c.name;
        }
    }
}

TEST(DecisionCascade, SetScoresGatherEveryTrack)
{
    // One evidence object spans both tracks. The first is decided by the phase test (0.95 and
    // 0.05), the second by stage 1, so each score must be the product of two factors.
    SetEvidence set;
    TrackResult result{};
    run_decision_cascade(cdda_then_cdda(), 0.01, set, result);
    result = TrackResult{};
    run_decision_cascade(cdda_then_cdda(), phase_sigma_start, set, result);

    const StageClass s = stage_of(cdda_then_cdda(), 1);
    EXPECT_EQ(set.set_score_mpeg, 0.95 * s.mpeg_likelihood);
    EXPECT_EQ(set.set_score_cdda, 0.05 * s.cdda_likelihood);
}

// The plain products of a long set leave the range of a double; the
// rescaled scores keep their ratio exactly.
TEST(SetScores, LongSetsNeitherUnderflowNorOverflow)
{
    struct Case {
        const char* name;
        double mpeg_factor;
        double cdda_factor;
    };
    const Case cases[] = {
        {"underflow", 0.01, 0.01},
        {"overflow", 12.0945, 12.0945},
        {"mixed", 0.0186355, 3.0},
    };
    for (const Case& c : cases) {
        SetEvidence set;
        double plain_mpeg = 1.0, plain_cdda = 1.0;
        for (int track = 0; track < 1000; ++track) {
            multiply_set_scores(set, c.mpeg_factor, c.cdda_factor);
            plain_mpeg *= c.mpeg_factor;
            plain_cdda *= c.cdda_factor;
        }
        // Guards the test itself: 0.01 to the power 1000 is 1e-2000, far below the smallest
        // double, and 12.0945 to the power 1000 is about 1e1082, far above the largest. The mixed
        // case leaves the range at both ends.
        EXPECT_TRUE(plain_mpeg == 0.0 || std::isinf(plain_mpeg) || plain_cdda == 0.0 ||
                    std::isinf(plain_cdda))
            << c.name << ": the case must leave the range of a double";
        // A last pair with ratio 19 shows that an ordinary track still counts after rescaling,
        // even where the earlier factors were equal and cancel out.
        multiply_set_scores(set, 0.95, 0.05);
        const double m = set.set_score_mpeg;
        const double d = set.set_score_cdda;
        ASSERT_TRUE(std::isfinite(m) && std::isfinite(d)) << c.name;
        ASSERT_GT(std::max(m, d), 0.0) << c.name;
        // log of the ratio: 1000 log(fm/fc) + log(19).
        const double expected = 1000.0 * std::log(c.mpeg_factor / c.cdda_factor) + std::log(19.0);
        // In the mixed case the expected log is about -5078, a ratio no double can hold, so the
        // MPEG score may reach 0 there. A CDDA score of 0 would need a large positive log and
        // fails the check.
        if (m > 0.0 && d > 0.0)
            EXPECT_NEAR(std::log(m / d), expected, 1e-9 * std::max(1.0, std::fabs(expected)))
                << c.name;
        else
            EXPECT_LT(expected, -700.0) << c.name << ": only a vanishing score may reach 0";
    }
}

TEST(SetScores, ExactZeroStaysZeroAndPlainRangeIsUntouched)
{
    SetEvidence set;
    multiply_set_scores(set, 0.0, 2.0);
    for (int track = 0; track < 1000; ++track)
        multiply_set_scores(set, 3.0, 0.5);
    // Tripling a zero 1000 times must not bring it back, whatever rescaling happens on the way.
    // The other score is 2 to the power -999, small but still within range.
    EXPECT_EQ(set.set_score_mpeg, 0.0);
    EXPECT_GT(set.set_score_cdda, 0.0);

    // Within range, the scores are the plain products, bit for bit.
    init_set_scores(set);
    multiply_set_scores(set, 0.95, 0.05);
    multiply_set_scores(set, 0.0186355, 1.42624);
    EXPECT_EQ(set.set_score_mpeg, 0.95 * 0.0186355);
    EXPECT_EQ(set.set_score_cdda, 0.05 * 1.42624);
}

// A front-end that judges the tracks of an album one at a time, each on its
// own evidence, and folds them in album order must reach the same bits as
// one run over the album, also once the scores are rescaled.
TEST(SetScores, FoldingSeparateTracksEqualsOneRun)
{
    // Track 1 gets a sigma of 0.01 below and is decided by the phase test; the others reach stage
    // 1. The album thus mixes factors from both sources.
    const std::vector<TrackFeatures> album = {cdda_then_cdda(), mpeg_at_stage_0(), cdda_then_mpeg(),
                                              cdda_then_cdda()};
    for (const int repeats : {1, 300}) {
        SetEvidence one_run;
        SetEvidence folded;
        for (int r = 0; r < repeats; ++r) {
            for (std::size_t t = 0; t < album.size(); ++t) {
                const double sigma = t == 1 ? 0.01 : 1.0;
                TrackResult result{};
                run_decision_cascade(album[t], sigma, one_run, result);
                // New evidence for each track holds a single pair of factors, so folding repeats
                // the multiplications of the one run in the same order. Folding several tracks at
                // once would group the products differently and could round to other bits.
                SetEvidence own;
                result = TrackResult{};
                run_decision_cascade(album[t], sigma, own, result);
                fold_set_evidence(folded, own);
            }
        }
        EXPECT_EQ(folded.set_score_mpeg, one_run.set_score_mpeg) << repeats;
        EXPECT_EQ(folded.set_score_cdda, one_run.set_score_cdda) << repeats;
    }
}

}  // namespace
}  // namespace tonarium
