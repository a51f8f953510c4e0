#include "scan/assess_track.h"

#include <cstdio>
#include <utility>

#include "integrity/hires_meter.h"
#include "integrity/lossy_claim.h"
#include "scan/container_claim.h"
#include "traces/trace_names.h"

namespace tonarium {

namespace {

std::string kilohertz(const char* what, double hz)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %.1f kHz", what, hz / 1000.0);
    return text;
}

std::string with(std::string first, const std::string& second)
{
    if (first.empty())
        return second;
    return second.empty() ? first : first + ", " + second;
}

// Why there is too little to judge, or empty when there is enough.
std::string too_little(const TrackRecord& r)
{
    if (!r.content)
        return {};
    const ContentProfile& c = *r.content;
    if (c.seconds <= 0.0)
        return "no audio";
    if (c.silent)
        return "digital silence";
    const double rate = r.source ? r.source->sample_rate : 0.0;
    if (rate > 0.0 && c.seconds * rate < min_judged_frames) {
        char text[64];
        std::snprintf(text, sizeof text, "too short: %.2f s", c.seconds);
        return text;
    }
    if (c.bandwidth_hz && *c.bandwidth_hz < min_judged_bandwidth_hz)
        return kilohertz("content ends at", *c.bandwidth_hz);
    return {};
}

}  // namespace

std::string codec_words(const TraceReport& traces)
{
    std::string words = trace_codec_name(detected_codec(traces));
    if (traces.bitrate_class != BitrateClass::none)
        words += std::string(", ") + bitrate_class_name(traces.bitrate_class) + " bitrate";
    return words;
}

std::string wall_words(const TrackRecord& r)
{
    if (r.content && r.content->wall && r.content->bandwidth_hz)
        return kilohertz("wall at", *r.content->bandwidth_hz);
    if (r.measurements)
        return kilohertz("boundary at", r.measurements->max_probable_boundary_freq);
    return {};
}

namespace {

AssessmentResult assess_evidence(const TrackRecord& r)
{
    if (r.verdict == Verdict::error)
        // The record's error field and the text after the path say why.
        return {Assessment::error, "could not be read"};
    // An image's own record holds the whole file's checks; its tracks'
    // records hold the verdicts.
    if (r.image_tracks > 0) {
        if (!r.complete)
            return {Assessment::damaged, r.read_problem.empty() ? std::string("read in part")
                                                                : r.read_problem};
        return {Assessment::undecided, "album image of " + std::to_string(r.image_tracks) +
                                           " tracks, each checked on its own"};
    }
    if (r.verdict == Verdict::lossy) {
        if (!r.lossy_mode.empty())
            return {Assessment::lossy, r.lossy_mode};
        // A lossy stream under a lossless name is the fake the name hides.
        if (std::string lie = lossy_in_lossless_name(r.path, r.source ? r.source->codec : "");
            !lie.empty())
            return {Assessment::transcode, lie};
        if (std::string claim = r.claim ? claim_words(*r.claim) : std::string(); !claim.empty())
            return {Assessment::lossy, claim};
        return {Assessment::lossy, r.source ? r.source->codec : std::string("lossy codec")};
    }
    if (traces_detected(r)) {
        std::string reason = codec_words(*r.traces) + ", grid at " +
                             std::to_string(detected_offset(*r.traces));
        return {Assessment::transcode, r.complete ? reason : reason + ", read in part"};
    }
    if (!r.complete)
        return {Assessment::damaged, r.read_problem.empty() ? std::string("read in part")
                                                            : r.read_problem};
    if (std::string why = too_little(r); !why.empty())
        return {Assessment::undecided, why};
    switch (r.verdict) {
    case Verdict::mpeg:
        return {Assessment::suspect, with(wall_words(r), "no codec grid")};
    case Verdict::cdda:
        return {Assessment::genuine,
                with(r.content && r.content->bandwidth_hz
                         ? kilohertz("content to", *r.content->bandwidth_hz)
                         : std::string(),
                     "no codec grid")};
    default:
        return {Assessment::undecided, "the model could not qualify it"};
    }
}

}  // namespace

AssessmentResult assess_track(const TrackRecord& r)
{
    AssessmentResult result = assess_evidence(r);
    // A padded or upsampled file keeps its assessment, which speaks of the
    // CD audio it holds; the reason leads with what it is not.
    if (r.hires && result.assessment != Assessment::error)
        if (std::string words = hires_words(*r.hires); !words.empty())
            result.reason = with(std::move(words), result.reason);
    return result;
}

void assess(TrackRecord& record)
{
    AssessmentResult result = assess_track(record);
    record.assessment = result.assessment;
    record.reason = std::move(result.reason);
}

}  // namespace tonarium
