#include "scan/scan_track.h"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "content/content_meter.h"
#include "decision/percentage.h"
#include "dsp/channel_limit.h"
#include "feed/stoppable_source.h"
#include "integrity/hires_meter.h"
#include "integrity/lossy_claim.h"
#include "integrity/sample_md5.h"
#include "picture/album_sheet.h"
#include "picture/spectrogram_builder.h"
#include "scan/album_images.h"
#include "scan/assess_track.h"
#include "scan/container_claim.h"
#include "scan/error_record.h"
#include "scan/fatal_signal.h"
#include "scan/scan_pictures.h"
#include "traces/trace_detector.h"

namespace tonarium {

namespace {

constexpr std::uint32_t cd_sample_rate = 44100;

// A picture that could not be drawn: a note says why, and the flag keeps
// the record out of the store.
void note_picture_failure(const std::string& failure, TrackRecord& record)
{
    if (failure.empty())
        return;
    record.notes.push_back("picture: " + failure);
    record.picture_failed = true;
}

// printf-style text of any length: the notes hold numbers and codec names
// whose width the file decides.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...)
{
    va_list values;
    va_start(values, pattern);
    va_list again;
    va_copy(again, values);
    const int length = std::vsnprintf(nullptr, 0, pattern, values);
    va_end(values);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        // vsnprintf writes the terminating NUL too: std::string keeps room for it.
        std::vsnprintf(text.data(), text.size() + 1, pattern, again);
    }
    va_end(again);
    return text;
}

std::string sample_rate_note(std::uint32_t rate)
{
    if (rate > cd_sample_rate)
        return format("sample rate %u Hz: the analysis knows 44100 Hz CD audio; a file resampled "
                      "from CD to a higher rate has a wall at 22050 Hz that reads as MPEG",
                      rate);
    return format("sample rate %u Hz: the analysis knows 44100 Hz CD audio; at a lower rate its "
                  "verdict is less sure",
                  rate);
}

std::string reduction_note(const SourceInfo& info)
{
    // FFmpeg names floating-point PCM pcm_f32le, pcm_f64be and so on.
    if (info.codec.rfind("pcm_f", 0) == 0)
        return "reduced from floating point to 16 bits";
    if (info.bits > 16)
        return format("reduced from %d bits to 16", info.bits);
    return "reduced to 16 bits";
}

Measurements measurements_of(const TrackResult& r)
{
    Measurements m;
    m.hi_boundary_freq = r.hi_boundary_freq;
    m.lo_boundary_freq = r.lo_boundary_freq;
    m.hi_cut_freq = r.hi_cut_freq;
    m.lo_cut_freq = r.lo_cut_freq;
    m.max_probable_boundary_freq = r.max_probable_boundary_freq;
    m.phase_nonlinearity = r.phase_nonlinearity;
    const VoteRatios ratios = vote_ratios(r);
    m.boundary_total_ratio = ratios.boundary;
    m.cut_total_ratio = ratios.cut;
    return m;
}

// Decodes the rest of the file for its taps alone: skipping hands every
// sample to them without copying it out, a chunk at a time, so a stop is
// seen within a fraction of a second.
void decode_through_taps(OpenedInput& opened, const ScanSettings& settings)
{
    SampleSource source = decoded_source(*opened.input);
    constexpr std::uint32_t chunk_bytes = 1u << 20;
    while (!source.ended(source.state)) {
        if (settings.stop != nullptr && settings.stop->load())
            return;
        if (source.skip(source.state, chunk_bytes, nullptr) != 0)
            return;
    }
}

// The decoded samples' signature against the stored one: a mismatch makes
// the record incomplete (the samples read are not the ones written).
void compare_md5(SampleMd5& md5, const std::array<std::uint8_t, 16>& stored, TrackRecord& record)
{
    const auto digest = finish_md5(md5);
    if (!digest)
        return;
    Md5Check check{md5_hex(stored), md5_hex(*digest), *digest == stored};
    if (!check.matches) {
        record.complete = false;
        record.read_problem = "MD5 signature mismatch";
        record.notes.push_back("MD5 signature mismatch: stored " + check.stored + ", decoded " +
                               check.decoded);
    }
    record.md5 = std::move(check);
}

// A lossy file is decoded only to measure where its content stops, against
// the low-pass its declared bit rate would have had, and for its picture
// when one is asked for (`builder`). False when `stop` was raised first.
bool check_claim(OpenedInput& opened, const ScanSettings& settings, TrackRecord& record,
                 SpectrogramBuilder* builder)
{
    const SourceInfo& info = opened.info;
    const bool claim = info.lossy_mode.empty() && info.channels > 0 &&
                       info.channels <= max_channels && info.sample_rate > 0 &&
                       encoder_lowpass_hz(info.codec, static_cast<double>(info.bit_rate) / 1000.0);
    if (!claim && builder == nullptr)
        return true;
    std::optional<ContentMeter> content;
    if (claim)
        content.emplace(make_content_meter(info.sample_rate, info.channels));
    set_sample_tap(*opened.input, [&](const std::int16_t* interleaved, std::size_t frames) {
        if (content)
            add_content(*content, interleaved, frames);
        if (builder != nullptr)
            add_frames(*builder, interleaved, frames);
    });
    decode_through_taps(opened, settings);
    set_sample_tap(*opened.input, nullptr);
    if (settings.stop != nullptr && settings.stop->load())
        return false;
    if (content) {
        const ContentProfile profile = finish_content(*content);
        record.claim =
            check_lossy_claim(info.codec, info.bit_rate, profile.bandwidth_hz, profile.wall,
                              empty_band(*content));
    }
    return true;
}

// A builder for the track's picture, or none with `failure` saying why.
std::optional<SpectrogramBuilder> picture_builder(const SourceInfo& info, std::string& failure)
{
    auto made = make_spectrogram_builder(info.sample_rate, info.channels);
    if (auto* refused = std::get_if<PictureFailure>(&made)) {
        failure = refused->reason;
        return std::nullopt;
    }
    return std::move(std::get<SpectrogramBuilder>(made));
}

// The track's picture from the samples `builder` saw, drawn with the
// record's assessment and reason, and its thumbnail for the album's sheet.
// Empty when written, else why not.
std::string finish_picture(SpectrogramBuilder& builder, const std::string& path,
                           const ScanSettings& settings, ScannedTrack& track)
{
    const Spectrogram spectrogram = finish_spectrogram(builder);
    if (spectrogram.columns > 0)
        track.thumbnail = shrink_spectrogram(spectrogram, sheet_thumbnail_shape.columns,
                                             sheet_thumbnail_shape.rows);
    if (auto failure =
            write_picture(path, spectrogram, picture_labels(track.record, settings.detect_mode)))
        return *failure;
    track.record.picture = path;
    return {};
}

// The audio before an image's track 1, measured as track 0's own check
// measures it (the same samples, the same meter): silence there is no track.
struct HiddenTrackMeter {
    std::optional<ContentMeter> content;
    std::uint64_t left = 0;  // frames still to measure
};

HiddenTrackMeter hidden_track_meter(const SourceInfo& info, std::uint64_t frames)
{
    HiddenTrackMeter meter;
    if (frames > 0 && info.channels > 0 && info.channels <= max_channels && info.sample_rate > 0)
        meter.content.emplace(make_content_meter(info.sample_rate, info.channels));
    meter.left = meter.content ? frames : 0;
    return meter;
}

void add_hidden(HiddenTrackMeter& meter, const std::int16_t* interleaved, std::size_t frames)
{
    const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(frames, meter.left));
    if (taken > 0)
        add_content(*meter.content, interleaved, taken);
    meter.left -= taken;
}

// One track fewer when the audio before track 1 was measured to the end and
// is silent.
void count_hidden_track(HiddenTrackMeter& meter, TrackRecord& record)
{
    if (!meter.content || meter.left > 0)
        return;
    const ContentProfile hidden = finish_content(*meter.content);
    if ((hidden.silent || hidden.seconds <= 0.0) && record.image_tracks > 0)
        --record.image_tracks;
}

// An album image's own record: the whole file decoded once more for what
// belongs to it alone, its MD5 signature and whether it reads to its end,
// and whether the audio before track 1 is a track at all. Its tracks'
// records hold the verdicts. False when `stop` was raised first.
bool check_image_whole(OpenedInput& opened, const ScanSettings& settings, TrackRecord& record)
{
    const SourceInfo& info = opened.info;
    record.verdict = Verdict::unknown;
    HiddenTrackMeter hidden = hidden_track_meter(info, settings.hidden_frames);
    if (hidden.content)
        set_sample_tap(*opened.input, [&](const std::int16_t* interleaved, std::size_t frames) {
            add_hidden(hidden, interleaved, frames);
        });
    // The tracks' own decodes read every frame of the image: without a
    // signature nothing needs the whole file, only what comes before track 1.
    if (!info.stored_md5) {
        if (hidden.content) {
            set_frame_window(*opened.input, 0, settings.hidden_frames);
            decode_through_taps(opened, settings);
            set_sample_tap(*opened.input, nullptr);
            if ((settings.stop != nullptr && settings.stop->load()) ||
                decode_report(*opened.input).stopped)
                return false;
            count_hidden_track(hidden, record);
        }
        assess(record);
        return true;
    }
    SampleMd5 md5 = make_sample_md5(info.md5_bits);
    set_coded_tap(*opened.input, [&](const std::int32_t* interleaved, std::size_t frames,
                                     int bits) {
        add_samples(md5, interleaved, frames * info.channels, bits);
    });
    decode_through_taps(opened, settings);
    set_coded_tap(*opened.input, nullptr);
    set_sample_tap(*opened.input, nullptr);
    const DecodeReport report = decode_report(*opened.input);
    if ((settings.stop != nullptr && settings.stop->load()) || report.stopped)
        return false;
    count_hidden_track(hidden, record);
    const double rate = info.sample_rate;
    record.source->seconds = static_cast<double>(report.frames_decoded) / rate;
    if (report.errors > 0 || report.frames_decoded < report.frames_expected) {
        record.complete = false;
        record.read_problem =
            report.errors > 0 ? "decoder error: " + report.first_error
                              : format("read %.2f of %.2f seconds; the file ends early",
                                       record.source->seconds,
                                       static_cast<double>(report.frames_expected) / rate);
        record.notes.push_back(record.read_problem);
    } else {
        compare_md5(md5, *info.stored_md5, record);
    }
    assess(record);
    return true;
}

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
        return cd_sample_rate;
    if (rate == cd_sample_rate)
        return 48000;
    return 0;
}

// A decoded length this much shorter than the container says is a file that
// ends early; less is the rounding of a duration kept in coarse time units.
constexpr double short_read_tolerance_seconds = 0.010;

}  // namespace

bool scan_track(OpenedInput& opened, AnalysisContext& workspace, const ScanSettings& settings,
                ScannedTrack& track, BlockPipeline* pipeline)
{
    TrackRecord& record = track.record;
    const SourceInfo& info = opened.info;
    // Only a picture actually written is named in the record.
    const std::optional<std::string> picture_path = std::exchange(record.picture, std::nullopt);
    record.source = SourceSummary{info.codec, info.sample_rate, info.channels, info.bits,
                                  info.seconds};
    if (record.image_tracks > 0 && info.lossless)
        return check_image_whole(opened, settings, record);
    if (!info.lossless) {
        record.verdict = Verdict::lossy;
        record.lossy_mode = info.lossy_mode;
        // A lossy file's picture, as often wanted as any: what its encoder
        // left of the band, with the claim its reason states.
        std::string picture_failure;
        std::optional<SpectrogramBuilder> builder =
            picture_path ? picture_builder(info, picture_failure) : std::nullopt;
        if (!check_claim(opened, settings, record, builder ? &*builder : nullptr))
            return false;
        assess(record);
        if (builder)
            picture_failure = finish_picture(*builder, *picture_path, settings, track);
        note_picture_failure(picture_failure, record);
        return true;
    }
    if (info.channels == 0 || info.channels > max_channels || info.sample_rate == 0) {
        record.verdict = Verdict::error;
        record.error = info.sample_rate == 0
                           ? std::string("the sample rate is unknown")
                           : format("%u channels: only 1 to 8192 can be analysed", info.channels);
        assess(record);
        return true;
    }

    // The picture is built from the decoder's tap: every sample of the one
    // decode the analysis reads, seen before the analysis sees it, and
    // never changed.
    std::string picture_failure;
    std::optional<SpectrogramBuilder> builder =
        picture_path ? picture_builder(info, picture_failure) : std::nullopt;
    // The trace detector keeps a few excerpts from the same tap, spread by
    // the container's duration; a duration no file can have is no hint.
    const double expected_frames = info.seconds * info.sample_rate;
    const bool usable_length = expected_frames > 0.0 && expected_frames < 1e15;
    std::optional<TraceDetector> traces;
    if (settings.traces)
        traces.emplace(make_trace_detector(
            info.channels, usable_length ? static_cast<std::uint64_t>(expected_frames) : 0,
            settings.trace_excerpts));
    // What the track holds, for the assessment: from the same tap.
    ContentMeter content = make_content_meter(info.sample_rate, info.channels);
    set_sample_tap(*opened.input, [&](const std::int16_t* interleaved, std::size_t frames) {
        if (traces)
            feed_traces(*traces, interleaved, frames);
        add_content(content, interleaved, frames);
        if (builder)
            add_frames(*builder, interleaved, frames);
    });
    // The signature and the hi-res checks read the samples at their coded
    // depth, before the reduction to 16 bits.
    std::optional<SampleMd5> md5;
    if (info.stored_md5)
        md5.emplace(make_sample_md5(info.md5_bits));
    std::optional<HiresMeter> hires;
    if (is_hires(info.bits, info.sample_rate))
        hires.emplace(make_hires_meter(info.sample_rate, info.channels, info.bits));
    if (md5 || hires)
        set_coded_tap(*opened.input, [&](const std::int32_t* interleaved, std::size_t frames,
                                         int bits) {
            if (md5)
                add_samples(*md5, interleaved, frames * info.channels, bits);
            if (hires)
                add_hires(*hires, interleaved, frames, bits);
        });

    StoppableSource stoppable{decoded_source(*opened.input), settings.stop};
    SampleSource source = stoppable_source(stoppable);
    SetEvidence evidence;
    TrackResult result{};
    const FeedStatus status = analyse_track(workspace, source, {info.channels, info.sample_rate},
                                            settings.detect_mode, evidence, result, pipeline);
    set_sample_tap(*opened.input, nullptr);
    set_coded_tap(*opened.input, nullptr);
    const DecodeReport report = decode_report(*opened.input);
    if (stoppable.stopped || report.stopped)
        return false;

    const double rate = info.sample_rate;
    const double seconds_read = static_cast<double>(report.frames_decoded) / rate;
    const double seconds_expected = static_cast<double>(report.frames_expected) / rate;
    record.source->seconds = seconds_read;
    const bool ended_early = report.frames_expected > 0 &&
                             seconds_read + short_read_tolerance_seconds < seconds_expected;
    const bool decoder_failed = status == FeedStatus::read_failed || report.errors > 0;
    const std::string decoder_error =
        report.first_error.empty() ? std::string("the decoder stopped") : report.first_error;

    // A decoder that hands out nothing, silently, for a stream the container
    // says holds audio cannot decode it (FFmpeg 5.1 and 32-bit FLAC): the
    // file is not known to be damaged, it could not be read.
    if (report.frames_decoded == 0 && !decoder_failed && ended_early) {
        record.verdict = Verdict::error;
        record.error = format("nothing could be decoded: the decoder gave no samples of the "
                              "%.2f seconds the file states (%d-bit %s)",
                              seconds_expected, info.bits, info.codec.c_str());
        record.complete = false;
        assess(record);
        return true;
    }
    if (report.frames_decoded == 0 && decoder_failed) {
        record.verdict = Verdict::error;
        record.error = "nothing could be decoded: " + decoder_error;
        record.complete = false;
        assess(record);
        return true;
    }

    if (report.reduced_to_16_bits)
        record.notes.push_back(reduction_note(info));
    if (info.sample_rate != cd_sample_rate)
        record.notes.push_back(sample_rate_note(info.sample_rate));
    if (std::string misnamed = lossless_in_lossy_name(record.path, info.codec); !misnamed.empty())
        record.notes.push_back(misnamed + ": lossless audio under a lossy name");
    if (decoder_failed || ended_early) {
        record.complete = false;
        std::string warning = report.frames_expected > 0
                                  ? format("read %.2f of %.2f seconds", seconds_read,
                                           seconds_expected)
                                  : format("read %.2f seconds", seconds_read);
        warning += decoder_failed ? "; decoder error: " + decoder_error
                                  : std::string("; the file ends early");
        record.read_problem = warning;
        record.notes.push_back(warning);
    }

    // A signature is only comparable over the whole stream; a file already
    // read in part is damaged whatever its signature says.
    if (md5 && record.complete && report.frames_decoded > 0) {
        compare_md5(*md5, *info.stored_md5, record);
    }
    if (hires)
        record.hires = finish_hires(*hires);

    record.measurements = measurements_of(result);
    record.evidence = evidence;
    switch (result.verdict) {
    case TrackClass::mpeg:
        record.verdict = Verdict::mpeg;
        record.percent = truncated_percentage(result.probability);
        break;
    case TrackClass::cdda:
        record.verdict = Verdict::cdda;
        record.percent = truncated_percentage(result.probability);
        break;
    case TrackClass::not_qualified:
        record.verdict = Verdict::unknown;
        break;
    }

    std::optional<TraceResources> own_tools;
    const TraceResources* tools = settings.trace_tools;
    if (traces && tools == nullptr)
        tools = &own_tools.emplace(prepare_trace_detector());
    if (traces)
        record.traces = finish_traces(*tools, *traces);
    record.content = finish_content(content);
    if (traces && !record.traces->detected)
        if (const std::uint32_t from = resampled_from(info.sample_rate, record); from != 0)
            if (TraceReport again = finish_traces_at(*tools, *traces, info.sample_rate, from);
                again.detected)
                record.traces = std::move(again);
    // Before the picture, whose title shows it.
    assess(record);

    if (builder)
        picture_failure = finish_picture(*builder, *picture_path, settings, track);
    note_picture_failure(picture_failure, record);
    return true;
}

std::optional<ScannedTrack> scan_input(const ScanInput& input, AnalysisContext& workspace,
                                       const ScanSettings& settings, BlockPipeline* pipeline)
{
    if (!input.error.empty())
        return ScannedTrack{error_record(input, input.error)};
    const FileInHand in_hand(input.path);
    auto opened = open_decoded(input.path, OpenSettings{settings.stop, input.stream});
    // Opening can wait on a slow or stalled source (a pipe, a network mount);
    // a failure that ends such a wait for a stop says nothing of the file.
    if (settings.stop != nullptr && settings.stop->load())
        return std::nullopt;
    if (auto* failure = std::get_if<DecodeFailure>(&opened))
        return ScannedTrack{error_record(input, failure->reason)};
    ScannedTrack track;
    track.record.path = input.path;
    track.record.album = input.album;
    track.record.name = input_name(input);
    if (!input.cue_note.empty())
        track.record.notes.push_back(input.cue_note);
    OpenedInput& in_file = std::get<OpenedInput>(opened);
    track.record.image_tracks = input.image_tracks;
    if (input.image_track && !whole_file_track(*input.image_track)) {
        // One track of the image: its frames only, and no whole-file signature.
        const ImageTrack& span = *input.image_track;
        track.record.image_track = span;
        if (in_file.info.sample_rate > 0)
            in_file.info.seconds = static_cast<double>(span.length) / in_file.info.sample_rate;
        in_file.info.stored_md5.reset();
        set_frame_window(*in_file.input, span.start, span.length);
    }
    if (!input.picture.empty() && input.image_tracks == 0)
        track.record.picture = input.picture;
    ScanSettings own = settings;
    own.trace_excerpts = input.trace_excerpts;
    own.hidden_frames = input.hidden_frames;
    if (!scan_track(in_file, workspace, own, track, pipeline))
        return std::nullopt;
    if (input.image_track && whole_file_track(*input.image_track))
        place_whole_file_track(track.record, input);
    return track;
}

}  // namespace tonarium
