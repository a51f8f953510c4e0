#include "analysis/analysis_context.h"

namespace tonarium {

void reset_track(AnalysisContext& context)
{
    context.spectrum_count = 0;
    context.block_zero_diffs = 0;
    context.log_spectrum_sum.fill(0.0);
    context.log_spectrum_sq_sum.fill(0.0);
    context.hi_boundary_hist.fill(0.0);
    context.lo_boundary_hist.fill(0.0);
    context.hi_cut_hist.fill(0.0);
    context.lo_cut_hist.fill(0.0);
    context.cutoff_work.fill(0.0);
    context.hi_boundary_total = 0.0;
    context.lo_boundary_total = 0.0;
    context.hi_cut_total = 0.0;
    context.lo_cut_total = 0.0;
    context.phase_sigma_min = phase_sigma_start;
}

void init_set_scores(AnalysisContext& context)
{
    context.set_score_mpeg = 1.0;
    context.set_score_cdda = 1.0;
}

}  // namespace tonarium
