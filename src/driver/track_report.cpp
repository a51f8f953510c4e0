#include "driver/track_report.h"

#include "decision/percentage.h"

namespace tonarium {

void print_track_report(std::FILE* out, const TrackResult& r, bool verbose)
{
    if (verbose) {
        std::fprintf(out, "Detected average hi-boundary frequency: %e Hz\n", r.hi_boundary_freq);
        std::fprintf(out, "Detected average lo-boundary frequency: %e Hz\n", r.lo_boundary_freq);
        std::fprintf(out, "Detected average hi-cut frequency: %e Hz\n", r.hi_cut_freq);
        std::fprintf(out, "Detected average lo-cut frequency: %e Hz\n", r.lo_cut_freq);
        std::fprintf(out, "Maximum probablis boundary frequency: %e Hz\n",
                     r.max_probable_boundary_freq);
        std::fprintf(out, "Coefficient of\tnonlinearity of\ta phase: %e\n", r.phase_nonlinearity);
        const VoteRatios ratios = vote_ratios(r);
        std::fprintf(out, "First order smothness: %e\n", ratios.boundary);
        std::fprintf(out, "Second order smothness: %e\n", ratios.cut);
    }
    std::fputs("\n------------------------------------------------------------\n", out);

    const int percent = truncated_percentage(r.probability);
    if (r.verdict == TrackClass::mpeg)
        std::fprintf(out, "This track looks like MPEG with probability %d%%\n", percent);
    else if (r.verdict == TrackClass::cdda)
        std::fprintf(out, "This track looks like CDDA with probability %d%%\n", percent);
    else
        std::fputs("Could not qualify the source of this track.\n", out);
    std::fputs("\n", out);
}

}  // namespace tonarium
