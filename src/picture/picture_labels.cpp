#include "picture/picture_labels.h"

#include <array>
#include <cstdio>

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

std::string model_caption(const PictureLabels& labels)
{
    if (labels.verdict == Verdict::lossy || labels.verdict == Verdict::error)
        return {};
    return "model: " + verdict_caption(labels);
}

bool within_content(const PictureLabels& labels, double hz)
{
    if (!labels.content)
        return true;
    if (labels.content->silent)
        return false;
    if (!labels.content->bandwidth_hz)
        return true;
    return hz <= *labels.content->bandwidth_hz + content_margin_hz;
}

bool content_stops_below(const PictureLabels& labels, double nyquist_hz)
{
    const auto& c = labels.content;
    return c && !c->silent && c->bandwidth_hz &&
           (c->wall || *c->bandwidth_hz < nyquist_hz - content_margin_hz);
}

std::string content_caption(const PictureLabels& labels, double nyquist_hz)
{
    const auto& c = labels.content;
    if (!c)
        return {};
    if (c->silent)
        return "digital silence";
    if (!c->bandwidth_hz)
        return {};
    std::array<char, 64> text{};
    const double khz = *c->bandwidth_hz / 1000.0;
    if (c->wall)
        std::snprintf(text.data(), text.size(), "content stops at %.1f kHz, wall", khz);
    else if (content_stops_below(labels, nyquist_hz))
        std::snprintf(text.data(), text.size(), "content stops at %.1f kHz", khz);
    else
        std::snprintf(text.data(), text.size(), "no wall, content to %.1f kHz", khz);
    return text.data();
}

}  // namespace tonarium
