#include "driver/track_report.h"

#include <cmath>

namespace tonarium {

int truncated_percentage(double probability)
{
    const double product = probability * 100.0;
    if (!(product > -2147483648.0))
        return std::isnan(product) ? 0 : -2147483647 - 1;
    if (!(product < 2147483647.0))
        return 2147483647;
    double whole = std::trunc(product);
    // Rounding can lift the product onto the next integer, never past one:
    // the exact residual probability * 100 - whole, which fma gives with its
    // sign intact, tells whether it did.
    if (whole > 0.0 && std::fma(probability, 100.0, -whole) < 0.0)
        whole -= 1.0;
    else if (whole < 0.0 && std::fma(probability, 100.0, -whole) > 0.0)
        whole += 1.0;
    return static_cast<int>(whole);
}

void print_track_report(std::FILE* out, const TrackResult& r, int verbose_mode)
{
    if (verbose_mode != 0) {
        std::fprintf(out, "Detected average hi-boundary frequency: %e Hz\n", r.hi_boundary_freq);
        std::fprintf(out, "Detected average lo-boundary frequency: %e Hz\n", r.lo_boundary_freq);
        std::fprintf(out, "Detected average hi-cut frequency: %e Hz\n", r.hi_cut_freq);
        std::fprintf(out, "Detected average lo-cut frequency: %e Hz\n", r.lo_cut_freq);
        std::fprintf(out, "Maximum probablis boundary frequency: %e Hz\n",
                     r.max_probable_boundary_freq);
        std::fprintf(out, "Coefficient of\tnonlinearity of\ta phase: %e\n", r.phase_nonlinearity);
        std::fprintf(out, "First order smothness: %e\n", r.lo_boundary_total / r.hi_boundary_total);
        std::fprintf(out, "Second order smothness: %e\n", r.lo_cut_total / r.hi_cut_total);
    }
    std::fputs("\n------------------------------------------------------------\n", out);

    // The last stage run decides; the phase test runs none and leaves its
    // probability in the first slot.
    const int stage = r.stage_count > 0 ? r.stage_count - 1 : 0;
    const int percent = truncated_percentage(r.stage_probability[static_cast<std::size_t>(stage)]);
    if (r.verdict == class_mpeg)
        std::fprintf(out, "This track looks like MPEG with probability %d%%\n", percent);
    else if (r.verdict == class_cdda)
        std::fprintf(out, "This track looks like CDDA with probability %d%%\n", percent);
    else
        std::fputs("Could not qualify the source of this track.\n", out);
    std::fputs("\n", out);
}

}  // namespace tonarium
