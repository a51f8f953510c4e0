#include "scan/assess_track.h"

#include <cstdio>
#include <utility>

#include "integrity/hires_meter.h"
#include "integrity/lossy_claim.h"
#include "record/finding_words.h"
#include "scan/container_claim.h"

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

// Where a CD master's band ends after a resampler has taken it to a higher
// rate, as the content meter measures it: sox's at 21.6 to 21.75 kHz,
// FFmpeg's leaves no wall at all; up to 22.05 kHz plus the meter's
// smoothing. The codecs that keep the most of the band stop lower: an MP3
// at 320 at 20.6 kHz, Opus at 20.7 to 21.0 kHz on music and 21.4 on
// full-band noise, FFmpeg's AC3 at 20.8 kHz.
constexpr double cd_edge_low_hz = resampled_cd_edge_hz;
constexpr double cd_edge_high_hz = 22100.0;
// Opus codes nothing above 20 kHz (its last band ends there) at every rate
// from 64 kbit/s up; the meter, which reads where the fall meets the floor,
// places that wall at 20.4 to 21.4 kHz, at 48 kHz and resampled to 44.1.
constexpr double opus_wall_low_hz = 20400.0;
constexpr double opus_wall_high_hz = 21450.0;

bool opus_like(double hz)
{
    return hz >= opus_wall_low_hz && hz <= opus_wall_high_hz;
}

// A wall with nothing above it but the plain rounding of a 16-bit file's
// samples (ContentProfile::rounding_above). A wall without a grid is a
// master's or a resampler's filter, or an encoder whose grid is not searched
// or not found (Opus, WMA, AC3). A master is dithered when it is brought to
// 16 bits, and a converter's own noise lies above the rounding too; a
// decoder writes its output rounded, with nothing above the encoder's
// low-pass. So such a wall is what a decoded lossy stream looks like, and
// the model's verdict, which reads the band above the wall, cannot clear it:
// there is nothing there to read. A file of more than 16 bits was rounded
// by the scanner's own 16-bit tap, which says nothing.
bool decoded_wall(const TrackRecord& r)
{
    return r.content && r.content->wall && r.content->rounding_above && r.source &&
           r.source->bits == 16;
}

// A track the model's verdict does not decide: at a rate the model was not
// made for, or one it calls MPEG with no grid found. The content decides: a
// wall that can only be a resampled CD's band edge, a wall where Opus cuts,
// another wall (an encoder or a band-limited master), or a spectrum that
// falls gently into the floor, which is the music's own.
// The end of a reason that found no grid: the scanner always searches; a
// caller that turned the search off (the Python module's traces=False) gets
// a record without traces, which says so.
std::string no_grid_words(const TrackRecord& r)
{
    return r.traces ? no_codec_trace : "traces not searched";
}

AssessmentResult assess_content(const TrackRecord& r, const ContentProfile& c)
{
    const double rate = r.source ? r.source->sample_rate : 0.0;
    const double top = c.bandwidth_hz.value_or(0.0);
    const std::string grid = no_grid_words(r);
    if (c.wall && rate > model_sample_rate && top >= cd_edge_low_hz && top <= cd_edge_high_hz) {
        char text[96];
        std::snprintf(text, sizeof text, "a CD source resampled to %g kHz", rate / 1000.0);
        return {Assessment::genuine, with(with(text, kilohertz("content to", top)), grid)};
    }
    if (c.wall && opus_like(top))
        return {Assessment::suspect, with("Opus-like " + kilohertz("wall at", top), grid)};
    if (c.wall && rate == model_sample_rate && r.verdict != Verdict::mpeg && decoded_wall(r))
        return {Assessment::suspect,
                with(kilohertz("wall at", top) + ", only rounding above it", grid)};
    if (c.wall)
        return {Assessment::suspect, with(kilohertz("wall at", top), grid)};
    return {Assessment::genuine, with(kilohertz("content to", top), grid)};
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
            return {Assessment::damaged,
                    r.read_problem.empty() ? std::string("read in part") : r.read_problem};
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
        std::string reason = codec_words(*r.traces);
        if (r.traces->source_rate && r.source) {
            char text[96];
            std::snprintf(text, sizeof text, ", then resampled from %g to %g kHz",
                          r.traces->source_rate / 1000.0, r.source->sample_rate / 1000.0);
            reason += text;
        }
        reason += ", grid at " + std::to_string(detected_offset(*r.traces));
        return {Assessment::transcode, r.complete ? reason : reason + ", read in part"};
    }
    if (!r.complete)
        return {Assessment::damaged,
                r.read_problem.empty() ? std::string("read in part") : r.read_problem};
    if (std::string why = too_little(r); !why.empty())
        return {Assessment::undecided, why};
    const bool model_rate = r.source && r.source->sample_rate == model_sample_rate;
    // A wall where Opus cuts overrides any verdict at 44.1 kHz: Opus
    // resampled to 44.1 kHz leaves the model unsure or calling it CDDA as
    // often as not. (A master low-passed at 20 kHz stops below, at 20.26 to
    // 20.37 kHz on the main corpus's design split.)
    const bool opus_wall = r.content && r.content->wall && r.content->bandwidth_hz &&
                           opus_like(*r.content->bandwidth_hz);
    // A wall over bare rounding overrides it too (see decoded_wall()): the
    // sparse modes' verdict calls such a wall CDDA as often as not.
    if (r.content && r.content->bandwidth_hz &&
        (!model_rate || r.verdict == Verdict::mpeg || opus_wall || decoded_wall(r)))
        return assess_content(r, *r.content);
    if (!model_rate)
        return {Assessment::undecided, "the model knows 44.1 kHz only"};
    switch (r.verdict) {
    case Verdict::mpeg:
        return {Assessment::suspect, with(wall_words(r), no_grid_words(r))};
    case Verdict::cdda:
        return {Assessment::genuine, with(r.content && r.content->bandwidth_hz
                                              ? kilohertz("content to", *r.content->bandwidth_hz)
                                              : std::string(),
                                          no_grid_words(r))};
    default:
        return {Assessment::undecided, "the model could not qualify it"};
    }
}

}  // namespace

std::string hires_reason_words(const TrackRecord& r)
{
    if (!r.hires)
        return {};
    HiresFindings shown = *r.hires;
    // A codec's grid found after a resample tells the rate the audio was
    // decoded at better than where its content stops does (Opus stops at
    // 20 kHz, as a CD might, but decodes at 48 kHz).
    if (traces_detected(r) && r.traces->source_rate && shown.source_rate && !shown.image_db)
        shown.source_rate = r.traces->source_rate;
    return hires_words(shown);
}

AssessmentResult assess_track(const TrackRecord& r)
{
    AssessmentResult result = assess_evidence(r);
    // A padded or upsampled file keeps its assessment, which speaks of the
    // CD audio it holds; the reason leads with what it is not.
    if (result.assessment != Assessment::error)
        if (std::string words = hires_reason_words(r); !words.empty())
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
