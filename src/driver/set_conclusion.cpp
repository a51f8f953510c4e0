#include "driver/set_conclusion.h"

#include "decision/percentage.h"

namespace tonarium {

void print_set_conclusion(std::FILE* out, const SetEvidence& set)
{
    std::fputs(
        "------------------------------------------------------------\n"
        "Final Conclusion:\n"
        "------------------------------------------------------------\n",
        out);
    double probability = 0.0;
    const TrackClass code = conclude_set(set, probability);
    if (code == TrackClass::mpeg)
        std::fprintf(out, "These tracks looks like MPEGs with probability %3d%%\n",
                     truncated_percentage(probability));
    else if (code == TrackClass::cdda)
        std::fprintf(out, "These tracks looks like CDDA with probability %3d%%\n",
                     truncated_percentage(probability));
    else
        std::fputs("Could not qualify the source of these tracks.\n", out);
    std::fputs("\n", out);
}

}  // namespace tonarium
