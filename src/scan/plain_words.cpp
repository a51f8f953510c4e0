#include "scan/plain_words.h"

#include <cstdio>

#include "integrity/hires_meter.h"
#include "integrity/lossy_claim.h"
#include "record/finding_words.h"
#include "scan/assess_track.h"
#include "scan/container_claim.h"

namespace tonarium {

namespace {

// Transcode strength is the trace score over its threshold; from twice the
// threshold it is above anything the other codec families or genuine audio
// reach on the evaluation corpus (eval/results/tuning-notes.md).
constexpr double strong_trace_ratio = 2.0;
// Suspect and genuine strength is the model's own probability for its
// verdict; a genuine track's at 90% and above is called strong. A suspect's
// is weak whatever the model says: without a codec trace, its MPEG stands
// alone, and the model calls many band-limited masters MPEG.
constexpr double strong_model_share = 0.9;
constexpr double never = 2.0;

// The common encoder rates, cheapest first.
constexpr int common_rates[] = {96, 112, 128, 160, 192, 224, 256, 320};
// The meter's smoothing can put the content's end a little above the low-pass.
constexpr double fit_slack_hz = 200.0;

std::string khz(double hz)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f kHz", hz / 1000.0);
    return text;
}

// "an MP3", "an AAC stream", "a Vorbis stream", "an MPEG layer II stream",
// "an Opus stream", "an AC-3 stream", "a WMA stream".
std::string codec_noun(TraceCodec codec)
{
    switch (codec) {
    case TraceCodec::mp3:
        return "an MP3";
    case TraceCodec::aac:
        return "an AAC stream";
    case TraceCodec::vorbis:
        return "a Vorbis stream";
    case TraceCodec::mp2:
        return "an MPEG layer II stream";
    case TraceCodec::opus:
        return "an Opus stream";
    case TraceCodec::ac3:
        return "an AC-3 stream";
    case TraceCodec::wma:
        return "a WMA stream";
    case TraceCodec::none:
        break;
    }
    return "a lossy stream";
}

// "about 128 kbit/s, by its low-pass" from the content's wall when it has
// one; else the trace's rough class; empty when neither tells.
std::string source_rate_words(const TrackRecord& r, TraceCodec codec)
{
    const char* name = trace_codec_name(codec);
    if (r.content && r.content->wall && r.content->bandwidth_hz)
        if (auto kbps = rate_of_lowpass(name, *r.content->bandwidth_hz))
            return "about " + std::to_string(*kbps) + " kbit/s, by its low-pass";
    if (!r.traces)
        return {};
    switch (r.traces->bitrate_class) {
    case BitrateClass::low:
        return codec == TraceCodec::aac ? "about 128 kbit/s, a rough guess"
                                        : "160 kbit/s or less, a rough guess";
    case BitrateClass::medium:
        return "about 192 to 256 kbit/s, a rough guess";
    case BitrateClass::high:
        return codec == TraceCodec::aac ? "192 kbit/s or more, a rough guess"
                                        : "256 kbit/s or more, a rough guess";
    case BitrateClass::none:
        break;
    }
    return {};
}

// "read 1.13 of 2.00 seconds; the file ends early" -> "only 1.13 of 2.00
// seconds could be read (the file ends early)".
std::string damage_words(const std::string& problem)
{
    double read = 0.0, length = 0.0;
    int end = 0;
    if (std::sscanf(problem.c_str(), "read %lf of %lf seconds; %n", &read, &length, &end) == 2 &&
        end > 0) {
        char text[96];
        std::snprintf(text, sizeof text, "only %.2f of %.2f seconds could be read (", read, length);
        return text + problem.substr(static_cast<std::size_t>(end)) + ")";
    }
    return problem.empty() ? std::string("only part of the file could be read")
                           : "damaged: " + problem;
}

void set_strength(PlainStory& story, double value, double strong_from)
{
    story.strength = value;
    story.strength_word = value >= strong_from ? "strong" : "weak";
}

// A story of too little to judge, from the reason assess_track gave.
PlainStory undecided_story(const TrackRecord& r)
{
    PlainStory s;
    if (r.reason == "no audio") {
        s.story = Story::no_audio;
        s.says = "the file holds no audio";
    } else if (r.reason == "digital silence") {
        s.story = Story::silence;
        s.says = "digital silence: nothing to judge";
    } else if (r.reason.rfind("too short", 0) == 0) {
        s.story = Story::too_short;
        char text[80];
        std::snprintf(text, sizeof text, "too short to judge (%.2f s)",
                      r.content ? r.content->seconds : 0.0);
        s.says = text;
    } else if (r.content && r.content->bandwidth_hz &&
               *r.content->bandwidth_hz < min_judged_bandwidth_hz) {
        s.story = Story::narrow_band;
        s.says = "nothing above " + khz(*r.content->bandwidth_hz) + ": too little to judge";
    } else if (r.source && r.source->sample_rate != model_sample_rate) {
        s.story = Story::other_rate;
        s.says = "the spectral model knows 44.1 kHz only, and no codec trace was found";
    } else {
        s.story = Story::not_qualified;
        s.says = "the spectral model cannot tell, and no codec trace was found";
    }
    return s;
}

// The model's probability for `verdict` when it gave that one, else the
// rest of it: how far the model agrees with an assessment made otherwise.
std::optional<double> model_share(const TrackRecord& r, Verdict verdict)
{
    if (!r.percent)
        return std::nullopt;
    const double share = *r.percent / 100.0;
    return r.verdict == verdict ? share : 1.0 - share;
}

// Where a master's own roll-off ends short of the band, "falls gently" says
// why it is no encoder's wall.
constexpr double full_band_hz = 20000.0;

PlainStory suspect_story(const TrackRecord& r)
{
    PlainStory s;
    s.todo = "look at its spectrogram (--report)";
    if (r.content && r.content->wall && r.content->bandwidth_hz) {
        const double hz = *r.content->bandwidth_hz;
        s.story = Story::suspect_wall;
        s.says = "the spectrum stops at " + khz(hz);
        if (r.reason.rfind("Opus-like", 0) == 0)
            s.says += " where Opus cuts";
        else if (auto kbps = rate_of_lowpass("mp3", hz))
            s.says += " like a " + std::to_string(*kbps) + " kbit/s MP3";
        s.says += ", but no codec trace was found";
    } else {
        s.story = Story::suspect_model;
        s.says = "the spectral model reads a lossy source near the top of the band";
        if (r.content && r.content->bandwidth_hz)
            s.says += " (content to " + khz(*r.content->bandwidth_hz) + ")";
        s.says += ", but no codec trace was found";
    }
    if (const auto share = model_share(r, Verdict::mpeg))
        set_strength(s, *share, never);
    return s;
}

PlainStory lossy_story(const TrackRecord& r)
{
    PlainStory s;
    if (!r.lossy_mode.empty()) {
        s.story = Story::lossy;
        s.says = "lossy: " + r.lossy_mode;
    } else if (r.claim && r.claim->source_kbps) {
        s.story = Story::lossy_claim;
        s.says = "lossy, and " + r.reason;
    } else {
        s.story = Story::lossy;
        s.says = "a lossy file (" + (r.source ? r.source->codec : std::string("?")) +
                 "): nothing to check";
    }
    return s;
}

PlainStory transcode_story(const TrackRecord& r)
{
    PlainStory s;
    // The name is the claim: a lossy stream under a lossless name is a fake
    // whatever its content.
    if (r.verdict == Verdict::lossy && r.source) {
        const std::string lie = lossy_in_lossless_name(r.path, r.source->codec);
        if (!lie.empty()) {
            s.story = Story::lossy_in_lossless_name;
            s.says = "a lossy " + lie;
            s.todo = "replace it from a lossless source";
            return s;
        }
    }
    const TraceCodec codec = r.traces ? detected_codec(*r.traces) : TraceCodec::none;
    s.story = Story::transcode;
    s.says = "decoded from " + codec_noun(codec);
    if (std::string rate = source_rate_words(r, codec); !rate.empty())
        s.says += " (" + rate + ")";
    if (r.traces && r.traces->source_rate && r.source) {
        char text[96];
        std::snprintf(text, sizeof text, ", then resampled from %g to %g kHz",
                      r.traces->source_rate / 1000.0, r.source->sample_rate / 1000.0);
        s.says += text;
    }
    if (!r.complete)
        s.says += ", and only part of the file could be read";
    s.todo = "replace it from a lossless source";
    if (r.traces && r.traces->threshold > 0.0)
        set_strength(s, r.traces->score / r.traces->threshold, strong_trace_ratio);
    return s;
}

PlainStory genuine_story(const TrackRecord& r)
{
    PlainStory s;
    s.story = Story::genuine;
    // Where the content stops, when it was measured (0 otherwise).
    const bool measured = r.content && r.content->bandwidth_hz.has_value();
    const double top = measured ? r.content->bandwidth_hz.value() : 0.0;
    if (r.reason.rfind("a CD source resampled", 0) == 0 && measured)
        s.says = r.reason.substr(0, r.reason.find(',')) + ", content to " + khz(top) +
                 ", no codec trace";
    else if (measured && top < full_band_hz && !r.content->wall)
        s.says =
            "the spectrum falls gently to " + khz(top) + " (no encoder's wall), no codec trace";
    else
        s.says = measured ? "full band to " + khz(top) + ", no codec trace" : "no codec trace";
    if (const auto share = model_share(r, Verdict::cdda))
        set_strength(s, *share, strong_model_share);
    return s;
}

PlainStory story_of(const TrackRecord& r)
{
    PlainStory s;
    switch (r.assessment) {
    case Assessment::error:
        s.story = Story::unreadable;
        s.says = r.error.empty() ? "could not be read" : "could not be read: " + r.error;
        s.todo = "check the file";
        return s;
    case Assessment::lossy:
        return lossy_story(r);
    case Assessment::transcode:
        return transcode_story(r);
    case Assessment::damaged:
        if (r.md5 && !r.md5->matches) {
            s.story = Story::md5_mismatch;
            s.says = "the audio read is not what was written (MD5 signature mismatch)";
        } else {
            s.story = Story::damaged;
            s.says = damage_words(r.read_problem);
        }
        s.todo = "replace it or rip it again";
        return s;
    case Assessment::undecided:
        return undecided_story(r);
    case Assessment::suspect:
        return suspect_story(r);
    case Assessment::genuine:
        return genuine_story(r);
    }
    return s;
}

}  // namespace

std::optional<int> rate_of_lowpass(const std::string& codec, double hz)
{
    for (const int kbps : common_rates) {
        const std::optional<double> lowpass = encoder_lowpass_hz(codec, kbps);
        if (!lowpass)
            return std::nullopt;
        if (*lowpass >= hz - fit_slack_hz)
            return kbps;
    }
    return std::nullopt;
}

PlainStory plain_story(const TrackRecord& r)
{
    // An album image's own record judges no audio: its tracks' records,
    // which follow it, do.
    if (r.image_tracks > 0 && r.assessment == Assessment::undecided) {
        PlainStory image;
        image.story = Story::album_image;
        image.says = "an album image of " + std::to_string(r.image_tracks) +
                     " tracks, each checked on its own below";
        return image;
    }
    PlainStory s = story_of(r);
    // A padded or upsampled file says so first, as its reason does.
    if (r.assessment != Assessment::error)
        if (std::string words = hires_reason_words(r); !words.empty())
            s.says = words + "; " + s.says;
    return s;
}

std::string todo_for(Assessment assessment, int count)
{
    const bool one = count == 1;
    switch (assessment) {
    case Assessment::transcode:
        return one ? "replace it" : "replace them";
    case Assessment::suspect:
        return one ? "look at its spectrogram (--report)" : "look at their spectrograms (--report)";
    case Assessment::damaged:
        return one ? "replace it or rip it again" : "replace them or rip them again";
    case Assessment::error:
        return one ? "check it (its line says why)" : "check them (their lines say why)";
    case Assessment::undecided:
        return one ? "listen to it if it matters" : "listen to them if they matter";
    case Assessment::lossy:
    case Assessment::genuine:
        break;
    }
    return {};
}

}  // namespace tonarium
