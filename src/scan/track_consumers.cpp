#include "scan/track_consumers.h"

#include <algorithm>
#include <utility>

#include "dsp/channel_limit.h"

#include "integrity/lossy_claim.h"
#include "picture/album_sheet.h"
#include "scan/assess_track.h"
#include "scan/scan_pictures.h"
#include "scan/scan_track.h"
#include "traces/stream_grids.h"
#include "traces/trace_detector.h"

namespace tonarium {

namespace {

constexpr std::uint32_t cd_rate = 44100;

template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Spelt out for compilers that do not deduce an aggregate's arguments.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

// The rate a track's audio was probably decoded at before it was resampled
// to the file's, when the evidence points to one, else 0: the hi-res meter's
// finding of an upsampled file, or a wall below a CD's band edge, which a
// resampler does not make but an encoder does (44.1 kHz for a file at 48 kHz
// and above, 48 kHz for one at 44.1). Only then are the grids searched again
// there, so a genuine track without a wall costs nothing more.
std::uint32_t resampled_from(std::uint32_t rate, const TrackRecord& record)
{
    if (record.hires && record.hires->source_rate)
        return *record.hires->source_rate;
    const std::optional<ContentProfile>& c = record.content;
    if (!c || !c->wall || !c->bandwidth_hz || *c->bandwidth_hz >= resampled_cd_edge_hz)
        return 0;
    if (rate >= 48000)
        return cd_rate;
    if (rate == cd_rate)
        return 48000;
    return 0;
}

// The codecs that code at 48 kHz (traces/stream_grids.h) are searched for
// in a file at 48 kHz, or resampled to 44.1 kHz or a multiple of either,
// where no other codec's grid was found:
// - AC-3's, wherever the content ends in a wall below a CD's band edge (where
//   the grids are searched at 48 kHz anyway), and at 44.1 kHz as it is: its
//   search costs little, and its encoders low-pass at a cut that follows the
//   bit rate;
// - Opus's, where the wall lies near 20 kHz or the content steps down there.
//   Opus codes nothing above 20 kHz (its last band ends there) at every bit
//   rate music is coded at; the content meter reads that wall at 20.4 to
//   21.0 kHz on music and up to 21.4 kHz on full-band noise, and a wall lower
//   down is an MP3's or AAC's low-pass or a band-limited master's. A decoder
//   that dithers leaves no wall but the step. (Opus at the lowest rates,
//   coded to 12 or 8 kHz only, and music with nothing near 20 kHz are not
//   looked for.)
// - WMA's, at the file's rate, where the wall lies as near 20 kHz as Opus's:
//   WMA at 192 kbit/s and up. Its long frames make it the dearest search,
//   so WMA at lower rates, whose walls a band-limited master shares, is not
//   looked for.
// A track with neither costs a few transforms more.
constexpr double opus_search_low_hz = 19500.0;

struct StreamSearch {
    bool ac3 = false;
    bool opus = false;
    bool wma = false;
};

StreamSearch wanted_stream_search(const TraceConsumer& c, const TraceResources& tools,
                                  const std::vector<ExcerptSignals>& native,
                                  const TrackRecord& record)
{
    // Brought to 48 kHz from 44.1 kHz, or from a hi-res rate an upsampled
    // decode sits at; WMA is read at 44.1 and 48 kHz, where it codes.
    const bool at_codec_rate = c.sample_rate == cd_rate || c.sample_rate == celt_rate;
    if (!at_codec_rate && c.sample_rate % cd_rate != 0 && c.sample_rate % celt_rate != 0)
        return {};
    const std::optional<ContentProfile>& p = record.content;
    const bool wall = p && p->wall && p->bandwidth_hz && *p->bandwidth_hz < resampled_cd_edge_hz;
    const bool top_wall = wall && *p->bandwidth_hz >= opus_search_low_hz;
    return {wall, top_wall || shows_opus_edge(tools, native, c.sample_rate),
            top_wall && at_codec_rate};
}

// The decoded samples' signature against the stored one: a mismatch makes
// the record incomplete (the samples read are not the ones written).
void finish_md5_check(Md5Consumer& c, TrackRecord& record)
{
    const auto digest = finish_md5(c.md5);
    if (!digest)
        return;
    Md5Check check{md5_hex(c.stored), md5_hex(*digest), *digest == c.stored};
    if (!check.matches) {
        record.complete = false;
        record.read_problem = "MD5 signature mismatch";
        record.notes.push_back("MD5 signature mismatch: stored " + check.stored + ", decoded " +
                               check.decoded);
    }
    record.md5 = std::move(check);
}

void finish_trace_search(const TraceConsumer& c, TrackRecord& record)
{
    std::optional<TraceResources> own_tools;
    const TraceResources& tools =
        c.tools != nullptr ? *c.tools : own_tools.emplace(prepare_trace_detector());
    // The excerpts as the searches read them, made once for all of them.
    const std::vector<ExcerptSignals> native = trace_signals(c.detector);
    record.traces = search_traces(tools, native);
    if (record.traces->detected)
        return;
    const StreamSearch wanted = wanted_stream_search(c, tools, native, record);
    // AC-3 codes at 44.1 kHz too: its grid is read there as it is, first,
    // since that costs no resample; WMA's at the file's rate, after it.
    if (wanted.ac3 && c.sample_rate == cd_rate)
        if (TraceReport ac3 = search_ac3_traces(tools, native, 0); ac3.detected) {
            record.traces = std::move(ac3);
            return;
        }
    if (wanted.wma)
        if (TraceReport wma = search_wma_traces(tools, native, c.sample_rate); wma.detected) {
            record.traces = std::move(wma);
            return;
        }
    // The excerpts at 48 kHz, made once for every search that reads them.
    std::optional<std::vector<ExcerptSignals>> at_48k;
    auto signals_at_48k = [&]() -> const std::vector<ExcerptSignals>& {
        if (c.sample_rate == celt_rate)
            return native;
        if (!at_48k)
            at_48k = trace_signals_at(c.detector, c.sample_rate, celt_rate);
        return *at_48k;
    };
    if (const std::uint32_t from = resampled_from(c.sample_rate, record); from != 0) {
        TraceReport again = from == celt_rate
                                ? search_resampled_traces(tools, signals_at_48k(), from)
                                : finish_traces_at(tools, c.detector, c.sample_rate, from);
        if (again.detected) {
            record.traces = std::move(again);
            return;
        }
    }
    if (wanted.ac3 || wanted.opus)
        if (TraceReport found =
                search_stream_traces(tools, signals_at_48k(), c.sample_rate, wanted.opus);
            found.detected)
            record.traces = std::move(found);
}

// One track fewer when the audio before track 1 was measured to the end
// and is silent.
void count_hidden_track(const HiddenTrackConsumer& c, TrackRecord& record)
{
    if (c.left > 0)
        return;
    const ContentProfile hidden = finish_content(c.meter);
    if ((hidden.silent || hidden.seconds <= 0.0) && record.image_tracks > 0)
        --record.image_tracks;
}

void finish_one(TrackConsumer& consumer, TrackRecord& record, const TrackEnd& end)
{
    std::visit(Overloaded{
                   // A signature is only comparable over the whole stream; a
                   // file already read in part is damaged whatever it says.
                   [&](Md5Consumer& c) {
                       if (end.read_whole && record.complete)
                           finish_md5_check(c, record);
                   },
                   [&](HiresConsumer& c) { record.hires = finish_hires(c.meter); },
                   [&](ContentConsumer& c) { record.content = finish_content(c.meter); },
                   [&](ClaimConsumer& c) {
                       const ContentProfile profile = finish_content(c.meter);
                       record.claim = check_lossy_claim(c.codec, c.bit_rate, profile.bandwidth_hz,
                                                        profile.wall, empty_band(c.meter));
                   },
                   [&](TraceConsumer& c) { finish_trace_search(c, record); },
                   [&](HiddenTrackConsumer& c) { count_hidden_track(c, record); },
                   [](PictureConsumer&) {},
               },
               consumer);
}

// The trace detector keeps a few excerpts, spread by the container's
// duration; a duration no file can have is no hint.
TraceConsumer trace_consumer(const SourceInfo& info, std::size_t excerpts,
                             const TraceResources* tools)
{
    const double expected_frames = info.seconds * info.sample_rate;
    const bool usable_length = expected_frames > 0.0 && expected_frames < 1e15;
    return TraceConsumer{
        make_trace_detector(info.channels,
                            usable_length ? static_cast<std::uint64_t>(expected_frames) : 0,
                            excerpts),
        info.sample_rate, tools};
}

void add_hidden(HiddenTrackConsumer& c, const std::int16_t* interleaved, std::size_t frames)
{
    const auto taken = static_cast<std::size_t>(std::min<std::uint64_t>(frames, c.left));
    if (taken > 0)
        add_content(c.meter, interleaved, taken);
    c.left -= taken;
}

}  // namespace

TrackConsumers make_track_consumers(const SourceInfo& info, const ConsumerChoice& choice,
                                    std::string& picture_failure)
{
    TrackConsumers made;
    made.list.reserve(6);
    if (choice.md5 && info.stored_md5)
        made.list.emplace_back(
            Md5Consumer{make_sample_md5(info.md5_bits), *info.stored_md5, info.channels});
    if (choice.hires)
        made.list.emplace_back(
            HiresConsumer{make_hires_meter(info.sample_rate, info.channels, info.bits)});
    if (choice.content)
        made.list.emplace_back(
            ContentConsumer{make_content_meter(info.sample_rate, info.channels)});
    if (choice.claim)
        made.list.emplace_back(ClaimConsumer{make_content_meter(info.sample_rate, info.channels),
                                             info.codec, info.bit_rate});
    if (choice.traces)
        made.list.emplace_back(trace_consumer(info, choice.trace_excerpts, choice.trace_tools));
    if (choice.hidden_frames > 0 && info.channels > 0 && info.channels <= max_channels &&
        info.sample_rate > 0)
        made.list.emplace_back(HiddenTrackConsumer{
            make_content_meter(info.sample_rate, info.channels), choice.hidden_frames});
    if (choice.picture) {
        auto builder = make_spectrogram_builder(info.sample_rate, info.channels);
        if (!builder)
            picture_failure = builder.error().reason;
        else
            made.list.emplace_back(PictureConsumer{std::move(*builder), *choice.picture});
    }
    for (const TrackConsumer& consumer : made.list) {
        const bool coded = std::holds_alternative<Md5Consumer>(consumer) ||
                           std::holds_alternative<HiresConsumer>(consumer);
        (coded ? made.wants_coded : made.wants_16_bit) = true;
    }
    return made;
}

void add_frames(TrackConsumers& consumers, const std::int16_t* interleaved, std::size_t frames)
{
    for (TrackConsumer& consumer : consumers.list)
        std::visit(Overloaded{
                       [&](TraceConsumer& c) { feed_traces(c.detector, interleaved, frames); },
                       [&](ContentConsumer& c) { add_content(c.meter, interleaved, frames); },
                       [&](ClaimConsumer& c) { add_content(c.meter, interleaved, frames); },
                       [&](PictureConsumer& c) { add_frames(c.builder, interleaved, frames); },
                       [&](HiddenTrackConsumer& c) { add_hidden(c, interleaved, frames); },
                       [](Md5Consumer&) {},
                       [](HiresConsumer&) {},
                   },
                   consumer);
}

void add_coded(TrackConsumers& consumers, const std::int32_t* interleaved, std::size_t frames,
               int bits)
{
    for (TrackConsumer& consumer : consumers.list) {
        if (auto* md5 = std::get_if<Md5Consumer>(&consumer)) {
            // The signature is of every sample, channels interleaved.
            add_samples(md5->md5, interleaved, frames * md5->channels, bits);
        } else if (auto* hires = std::get_if<HiresConsumer>(&consumer)) {
            add_hires(hires->meter, interleaved, frames, bits);
        }
    }
}

void feed_from(DecodedInput& input, TrackConsumers* consumers)
{
    if (consumers == nullptr || !consumers->wants_16_bit)
        set_sample_tap(input, nullptr);
    else
        set_sample_tap(input, [consumers](const std::int16_t* interleaved, std::size_t frames) {
            add_frames(*consumers, interleaved, frames);
        });
    if (consumers == nullptr || !consumers->wants_coded)
        set_coded_tap(input, nullptr);
    else
        set_coded_tap(input,
                      [consumers](const std::int32_t* interleaved, std::size_t frames, int bits) {
                          add_coded(*consumers, interleaved, frames, bits);
                      });
}

void finish_meters(TrackConsumers& consumers, TrackRecord& record, const TrackEnd& end)
{
    for (TrackConsumer& consumer : consumers.list)
        finish_one(consumer, record, end);
}

std::string finish_picture(TrackConsumers& consumers, ScannedTrack& track, const TrackEnd& end)
{
    if (consumers.list.empty())
        return {};
    auto* picture = std::get_if<PictureConsumer>(&consumers.list.back());
    if (picture == nullptr)
        return {};
    const Spectrogram spectrogram = finish_spectrogram(picture->builder);
    if (spectrogram.columns > 0)
        track.thumbnail = shrink_spectrogram(spectrogram, sheet_thumbnail_shape.columns,
                                             sheet_thumbnail_shape.rows);
    if (auto drawn = write_picture(picture->path, spectrogram,
                                   picture_labels(track.record, end.detect_mode));
        !drawn)
        return drawn.error().reason;
    track.record.picture = picture->path;
    return {};
}

}  // namespace tonarium
