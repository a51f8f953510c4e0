#include "driver/set_conclusion.h"

#include "driver/track_report.h"
#include "evaluation/track_result.h"

namespace tonarium {

int conclude_set(const AnalysisContext& context, double& probability)
{
    const double mpeg = context.set_score_mpeg;
    const double cdda = context.set_score_cdda;
    if (mpeg > 2.0 * cdda) {
        probability = mpeg / (mpeg + cdda);
        return class_mpeg;
    }
    if (cdda > 2.0 * mpeg) {
        probability = cdda / (mpeg + cdda);
        return class_cdda;
    }
    return class_not_qualified;
}

void print_set_conclusion(std::FILE* out, const AnalysisContext& context)
{
    std::fputs("------------------------------------------------------------\n"
               "Final Conclusion:\n"
               "------------------------------------------------------------\n",
               out);
    double probability = 0.0;
    const int code = conclude_set(context, probability);
    if (code == class_mpeg)
        std::fprintf(out, "These tracks looks like MPEGs with probability %3d%%\n",
                     truncated_percentage(probability));
    else if (code == class_cdda)
        std::fprintf(out, "These tracks looks like CDDA with probability %3d%%\n",
                     truncated_percentage(probability));
    else
        std::fputs("Could not qualify the source of these tracks.\n", out);
    std::fputs("\n", out);
}

}  // namespace tonarium
