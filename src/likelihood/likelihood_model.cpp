#include "likelihood/likelihood_model.h"

#include <cstddef>

#include "likelihood/likelihood_tables.h"

namespace tonarium {

namespace {

// The bin rule reaches 200 for scores from 400/201 - 1 (about 0.990) up, one past
// the last bin of the tables. Those scores reuse bin 199, where the CDDA tables are 0
// and the MPEG tables sit on their constant tail, so the top of the score range stays
// the MPEG verdict it is just below.
constexpr int last_bin = 199;

double lookup(const std::array<LikelihoodTable, 2>& tables, double score, std::int32_t stage)
{
    int index = likelihood_index(score);
    if (index > last_bin) {
        index = last_bin;
    }
    return tables[static_cast<std::size_t>(stage)].values[static_cast<std::size_t>(index)];
}

}  // namespace

int likelihood_index(double score)
{
    // Bins are 2/201 wide, so the scores from -1 to 1 cover bins 0 to 200.
    const double bin = (score + 1.0) * 201.0 / 2.0;
    // Range tests come before the conversion, which is undefined for NaN, the
    // infinities and anything beyond int. A NaN fails the first test and lands in
    // bin 0 with the scores below -1.
    if (!(bin >= 0.0)) {
        return 0;
    }
    if (bin >= 200.0) {
        return 200;
    }
    return static_cast<int>(bin);
}

double lookup_cdda_likelihood(double score, std::int32_t stage)
{
    return lookup(cdda_likelihood_tables, score, stage);
}

double lookup_mpeg_likelihood(double score, std::int32_t stage)
{
    return lookup(mpeg_likelihood_tables, score, stage);
}

StageClass classify_stage(double score, std::int32_t stage)
{
    const double cdda = lookup_cdda_likelihood(score, stage);
    const double mpeg = lookup_mpeg_likelihood(score, stage);
    // Every bin has a positive density in at least one class, so the sum is never 0.
    const double p_cdda = cdda / (cdda + mpeg);
    const double p_mpeg = mpeg / (cdda + mpeg);
    // Same as 2 * cdda > mpeg: CDDA unless the MPEG density is at least twice the
    // CDDA density, equality going to MPEG. A CDDA verdict can thus carry a
    // probability just above one third, an MPEG verdict always at least two thirds.
    if (p_cdda > p_mpeg / 2.0)
        return {1, p_cdda, mpeg, cdda};
    return {0, p_mpeg, mpeg, cdda};
}

}  // namespace tonarium
