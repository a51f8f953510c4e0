#include "picture/picture_labels.h"

namespace tonarium {

std::string verdict_caption(const PictureLabels& labels)
{
    const VerdictStyle& style = verdict_style(labels.verdict);
    std::string caption = style.label;
    if (style.shows_percent && labels.percent >= 0) {
        caption += ' ';
        caption += std::to_string(labels.percent);
        caption += '%';
    }
    return caption;
}

}  // namespace tonarium
