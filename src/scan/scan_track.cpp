/*
 * Takes one input from an opened file to a finished record: it picks a kind for the input,
 * attaches the meters that kind needs to the decoder's taps, runs the decode once, and judges how
 * the read ended. scan_input opens the file, prepares the record with entry_track and hands both
 * to scan_track, which calls start_track, one reader for the kind, and finish_track. The record
 * and TrackEnd are passed along and filled step by step, so the order of these calls matters. A
 * raised stop abandons the track with no record, while a refused or short read still gives one
 * that says why.
 */
#include "scan/scan_track.h"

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
#include "scan/decode_thread.h"
#include "scan/error_record.h"
#include "scan/fatal_signal.h"
#include "scan/meter_thread.h"
#include "scan/scan_pictures.h"
#include "traces/trace_detector.h"

namespace tonarium {

namespace {

constexpr std::uint32_t cd_sample_rate = 44100;

// printf-style text of any length: the notes hold numbers and codec names
// whose width the file decides.
__attribute__((format(printf, 1, 2))) std::string format(const char* pattern, ...)
{
    // The first vsnprintf only measures and uses up its argument list, so the second pass, which
    // writes, needs the copy. A negative length, which means a formatting error, leaves the text
    // empty.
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
    // The one caller here has already ruled out 44100 Hz, so the second text is for lower rates
    // only: 96000 takes the first, 32000 the second.
    if (rate > cd_sample_rate)
        return format(
            "sample rate %u Hz: the analysis knows 44100 Hz CD audio; a file resampled "
            "from CD to a higher rate has a wall at 22050 Hz that reads as MPEG",
            rate);
    return format(
        "sample rate %u Hz: the analysis knows 44100 Hz CD audio; at a lower rate its "
        "verdict is less sure",
        rate);
}

std::string reduction_note(const SourceInfo& info)
{
    // FFmpeg names floating-point PCM pcm_f32le, pcm_f64be and so on.
    if (info.codec.rfind("pcm_f", 0) == 0)
        return "reduced from floating point to 16 bits";
    // A 24-bit source gives "reduced from 24 bits to 16". A stated depth of 16 or less falls
    // through to the text without a number, since naming it would make the note contradict itself.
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

// A decoded length this much shorter than the container says is a file that
// ends early; less is the rounding of a duration kept in coarse time units.
constexpr double short_read_tolerance_seconds = 0.010;

bool stop_raised(const ScanSettings& settings)
{
    return settings.stop != nullptr && settings.stop->load();
}

ReadEnd read_image_whole(OpenedInput& opened, const ScanSettings& settings,
                         TrackConsumers& consumers, TrackRecord& record, TrackEnd& end)
{
    // The image's own record never gets a model verdict, so unknown is set first and stands on
    // every way out. With no consumers nothing is decoded, and end.read_whole stays false.
    record.verdict = Verdict::unknown;
    if (consumers.list.empty())
        return ReadEnd::read;
    // The tracks' own decodes read every frame of the image: without a
    // signature nothing needs the whole file, only what comes before track 1.
    const bool signed_image = opened.info.stored_md5.has_value();
    if (!signed_image)
        set_frame_window(*opened.input, 0, settings.hidden_frames);
    feed_from(*opened.input, &consumers);
    decode_through(decoded_source(*opened.input), settings);
    // The taps are detached once the decode is over, so nothing more reaches the consumers before
    // finish_track closes them.
    feed_from(*opened.input, nullptr);
    const DecodeReport report = decode_report(*opened.input);
    // A stop has to be told apart before any judging, because a read that was given up looks just
    // like a file that ends early.
    if (stop_raised(settings) || report.stopped)
        return ReadEnd::stopped;
    // Without a signature the decode was cut to the frames before track 1, so its frame count
    // cannot show whether the file is whole; the record's completeness and length are left alone.
    if (signed_image)
        judge_image_read(report, record, end);
    return ReadEnd::read;
}

// A lossy file is decoded only to measure where its content stops, against
// the low-pass its declared bit rate would have had, and for its picture
// when one is asked for.
ReadEnd read_lossy(OpenedInput& opened, const ScanSettings& settings, TrackConsumers& consumers,
                   TrackRecord& record)
{
    record.verdict = Verdict::lossy;
    record.lossy_mode = opened.info.lossy_mode;
    // With no meter to feed, the decode is skipped, but the result is still "read", so
    // finish_track goes through its full course for the record.
    if (consumers.list.empty())
        return ReadEnd::read;
    feed_from(*opened.input, &consumers);
    decode_through(decoded_source(*opened.input), settings);
    feed_from(*opened.input, nullptr);
    return stop_raised(settings) ? ReadEnd::stopped : ReadEnd::read;
}

// A format the analysis cannot take.
ReadEnd refuse_format(const SourceInfo& info, TrackRecord& record)
{
    record.verdict = Verdict::error;
    // kind_of sends a track here for a zero rate, no channels or too many channels. When both rate
    // and channels are bad, only the rate is named.
    record.error = info.sample_rate == 0
                       ? std::string("the sample rate is unknown")
                       : format("%u channels: only 1 to 8192 can be analysed", info.channels);
    return ReadEnd::refused;
}

// A decoder that hands out nothing for a stream the container says holds
// audio: silently (FFmpeg 5.1 and 32-bit FLAC), the file is not known to
// be damaged, it could not be read.
ReadEnd refuse_nothing_decoded(const DecodeReport& report, bool decoder_failed,
                               const std::string& decoder_error, const SourceInfo& info,
                               TrackRecord& record)
{
    record.verdict = Verdict::error;
    record.complete = false;
    if (decoder_failed) {
        record.error = "nothing could be decoded: " + decoder_error;
        return ReadEnd::refused;
    }
    // Reached only when no decoder error was seen, so the caller's ended_early was true and
    // frames_expected is above 0. For example, 441000 expected frames at 44100 Hz are reported as
    // 10.00 seconds.
    record.error = format(
        "nothing could be decoded: the decoder gave no samples of the "
        "%.2f seconds the file states (%d-bit %s)",
        static_cast<double>(report.frames_expected) / info.sample_rate, info.bits,
        info.codec.c_str());
    return ReadEnd::refused;
}

// A lossless track: the analysis reads the decoded samples, and every
// consumer sees the same ones from the decoder's taps, before the analysis
// and never changed.
ReadEnd read_lossless(OpenedInput& opened, AnalysisContext& workspace, const ScanSettings& settings,
                      TrackConsumers& consumers, TrackRecord& record, TrackEnd& end,
                      BlockPipeline* pipeline)
{
    const SourceInfo& info = opened.info;
    // With spare jobs (a pipeline), the meters run beside the decoder.
    const MeterThreadPtr meters =
        pipeline != nullptr ? start_meter_thread(consumers, info.channels) : nullptr;
    // The taps must be in place before the decode thread starts, or the first samples would pass
    // the meters by. Without a meter thread the consumers run inside the decode itself, on the
    // thread that pulls the samples.
    if (meters)
        feed_meter_thread(*opened.input, meters.get());
    else
        feed_from(*opened.input, &consumers);
    // And then the decoder runs beside the analysis too, and the demuxer
    // beside the decoder.
    if (meters)
        read_packets_ahead(*opened.input);
    const DecodeThreadPtr decoding =
        meters ? start_decode_thread(decoded_source(*opened.input)) : nullptr;
    StoppableSource stoppable{decoding ? decoded_chunks(*decoding) : decoded_source(*opened.input),
                              settings.stop};
    SampleSource source = stoppable_source(stoppable);
    SetEvidence evidence;
    TrackResult result{};
    const FeedStatus status = analyse_track(workspace, source, {info.channels, info.sample_rate},
                                            settings.detect_mode, evidence, result, pipeline);
    // The chain is wound down in order: the decode thread ends before reading ahead stops and the
    // taps are removed, as it uses both. The meter thread is drained last, when no new samples can
    // reach it, and only then are the meters ready to be finished.
    if (decoding)
        end_decode_thread(*decoding);
    stop_reading_ahead(*opened.input);
    feed_from(*opened.input, nullptr);
    if (meters)
        drain_meter_thread(*meters);
    const DecodeReport report = decode_report(*opened.input);
    if (stoppable.stopped || report.stopped)
        return ReadEnd::stopped;
    const ReadEnd read =
        judge_track_read(report, status == FeedStatus::read_failed, info, record, end);
    // A refused read has no usable model result, so the record keeps the error verdict that
    // judge_track_read gave it.
    if (read == ReadEnd::read)
        take_model_result(result, evidence, record);
    return read;
}

enum class TrackKind { image_whole, lossy, unreadable_format, lossless };

// The order of the tests decides. A lossy album image is treated as lossy, not as an image, and a
// lossy file with an odd channel count or rate is not refused. What reaches lossless has a rate
// above 0, which the later divisions by it rely on.
TrackKind kind_of(const TrackRecord& record, const SourceInfo& info)
{
    if (record.image_tracks > 0 && info.lossless)
        return TrackKind::image_whole;
    if (!info.lossless)
        return TrackKind::lossy;
    if (info.channels == 0 || info.channels > max_channels || info.sample_rate == 0)
        return TrackKind::unreadable_format;
    return TrackKind::lossless;
}

// The meters a track of this kind is read through.
ConsumerChoice choose_consumers(TrackKind kind, const SourceInfo& info,
                                const ScanSettings& settings,
                                const std::optional<std::string>& picture)
{
    ConsumerChoice choice;
    switch (kind) {
    case TrackKind::image_whole:
        choice.md5 = true;
        choice.hidden_frames = settings.hidden_frames;
        break;
    // The claim is measured only when no lossy_mode is set, the channels and rate are usable, and
    // encoder_lowpass_hz has an answer for the codec and rate. The bit rate is passed in kilobits:
    // 128000 becomes 128.0.
    case TrackKind::lossy:
        // A lossy file's picture, as often wanted as any: what its encoder
        // left of the band, with the claim its reason states.
        choice.claim = info.lossy_mode.empty() && info.channels > 0 &&
                       info.channels <= max_channels && info.sample_rate > 0 &&
                       encoder_lowpass_hz(info.codec, static_cast<double>(info.bit_rate) / 1000.0);
        choice.picture = picture;
        break;
    // No meters are chosen, as nothing will be decoded; a picture asked for is dropped here too.
    case TrackKind::unreadable_format:
        break;
    case TrackKind::lossless:
        choice.md5 = true;
        choice.hires = is_hires(info.bits, info.sample_rate);
        choice.content = true;
        choice.traces = settings.traces;
        choice.trace_excerpts = settings.trace_excerpts;
        choice.trace_tools = settings.trace_tools;
        choice.picture = picture;
        break;
    }
    return choice;
}

}  // namespace

void decode_through(SampleSource source, const ScanSettings& settings)
{
    // One MiB for each skip. With 16-bit stereo, 4 bytes a frame, that is 262144 frames, or about
    // 6 seconds of audio at 44100 Hz. The stop flag is looked at between chunks only, so a larger
    // chunk would delay a stop.
    constexpr std::uint32_t chunk_bytes = 1u << 20;
    while (!source.ended(source.state)) {
        if (settings.stop != nullptr && settings.stop->load())
            return;
        // A failed skip ends the loop without telling the caller; one that needs to know has to
        // ask decode_report afterwards.
        if (source.skip(source.state, chunk_bytes, nullptr) != 0)
            return;
    }
}

// Needs record.source, which start_track fills. The frame count is compared exactly, with no
// tolerance as for a track, because an MD5 covers every sample: 440999 frames of 441000 already
// make the image incomplete. An expected count of 0 can never come out as short.
void judge_image_read(const DecodeReport& report, TrackRecord& record, TrackEnd& end)
{
    const double rate = record.source->sample_rate;
    record.source->seconds = static_cast<double>(report.frames_decoded) / rate;
    if (report.errors > 0 || report.frames_decoded < report.frames_expected) {
        record.complete = false;
        record.read_problem =
            report.errors > 0
                ? "decoder error: " + report.first_error
                : format("read %.2f of %.2f seconds; the file ends early", record.source->seconds,
                         static_cast<double>(report.frames_expected) / rate);
        record.notes.push_back(record.read_problem);
        // Leaving here keeps end.read_whole false, so a partial decode is not passed on as a full
        // one.
        return;
    }
    end.read_whole = true;
}

void take_model_result(const TrackResult& result, const SetEvidence& evidence, TrackRecord& record)
{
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
    // No percentage is set here: there is no class for it to belong to.
    case TrackClass::not_qualified:
        record.verdict = Verdict::unknown;
        break;
    }
}

ReadEnd judge_track_read(const DecodeReport& report, bool read_failed, const SourceInfo& info,
                         TrackRecord& record, TrackEnd& end)
{
    const double rate = info.sample_rate;
    const double seconds_read = static_cast<double>(report.frames_decoded) / rate;
    const double seconds_expected = static_cast<double>(report.frames_expected) / rate;
    // The length actually decoded replaces the one the container stated, which start_track had put
    // there.
    record.source->seconds = seconds_read;
    // An expected count of 0 means the length is not known, so nothing can be called short.
    // Otherwise, with 441000 frames expected at 44100 Hz, 440600 decoded (9.991 s) is within the
    // 10 ms, and 440000 (9.977 s) ends early.
    const bool ended_early = report.frames_expected > 0 &&
                             seconds_read + short_read_tolerance_seconds < seconds_expected;
    const bool decoder_failed = read_failed || report.errors > 0;
    const std::string decoder_error =
        report.first_error.empty() ? std::string("the decoder stopped") : report.first_error;
    // This comes before the notes, so a refused track carries its error alone. An empty decode
    // with no error and no stated length is not refused.
    if (report.frames_decoded == 0 && (decoder_failed || ended_early))
        return refuse_nothing_decoded(report, decoder_failed, decoder_error, info, record);

    if (report.reduced_to_16_bits)
        record.notes.push_back(reduction_note(info));
    if (info.sample_rate != cd_sample_rate)
        record.notes.push_back(sample_rate_note(info.sample_rate));
    if (std::string misnamed = lossless_in_lossy_name(record.path, info.codec); !misnamed.empty())
        record.notes.push_back(misnamed + ": lossless audio under a lossy name");
    if (decoder_failed || ended_early) {
        record.complete = false;
        std::string warning =
            report.frames_expected > 0
                ? format("read %.2f of %.2f seconds", seconds_read, seconds_expected)
                : format("read %.2f seconds", seconds_read);
        // When the decoder failed and the read is short as well, the decoder's error is given as
        // the cause.
        warning += decoder_failed ? "; decoder error: " + decoder_error
                                  : std::string("; the file ends early");
        record.read_problem = warning;
        record.notes.push_back(warning);
    }
    end.read_whole = report.frames_decoded > 0;
    return ReadEnd::read;
}

TrackConsumers start_track(const SourceInfo& info, const ScanSettings& settings,
                           TrackRecord& record, std::string& picture_failure)
{
    // Only a picture actually written is named in the record.
    const std::optional<std::string> picture = std::exchange(record.picture, std::nullopt);
    record.source =
        SourceSummary{info.codec, info.sample_rate, info.channels, info.bits, info.seconds};
    return make_track_consumers(
        info, choose_consumers(kind_of(record, info), info, settings, picture), picture_failure);
}

void finish_track(ReadEnd read, TrackConsumers& consumers, const TrackEnd& end,
                  std::string picture_failure, ScannedTrack& track)
{
    // A refused read skips the meters and the picture but is still assessed. Stopped reads must
    // not come here: scan_track returns before this call.
    if (read == ReadEnd::read)
        finish_meters(consumers, track.record, end);
    assess(track.record);
    if (read != ReadEnd::read)
        return;
    // A failure while drawing replaces one left by start_track, so the record gets at most one
    // picture note.
    if (std::string failure = finish_picture(consumers, track, end); !failure.empty())
        picture_failure = std::move(failure);
    // A picture that could not be drawn: a note says why, and the flag
    // keeps the record out of the store.
    if (!picture_failure.empty()) {
        track.record.notes.push_back("picture: " + picture_failure);
        track.record.picture_failed = true;
    }
}

bool scan_track(OpenedInput& opened, AnalysisContext& workspace, const ScanSettings& settings,
                ScannedTrack& track, BlockPipeline* pipeline)
{
    TrackRecord& record = track.record;
    const SourceInfo& info = opened.info;
    const TrackKind kind = kind_of(record, info);
    std::string picture_failure;
    TrackConsumers consumers = start_track(info, settings, record, picture_failure);
    TrackEnd end{settings.detect_mode, false};
    ReadEnd read = ReadEnd::read;
    switch (kind) {
    case TrackKind::image_whole:
        read = read_image_whole(opened, settings, consumers, record, end);
        break;
    case TrackKind::lossy:
        read = read_lossy(opened, settings, consumers, record);
        break;
    case TrackKind::unreadable_format:
        read = refuse_format(info, record);
        break;
    case TrackKind::lossless:
        read = read_lossless(opened, workspace, settings, consumers, record, end, pipeline);
        break;
    }
    // The record may be half filled at this point, and the caller has to throw it away.
    if (read == ReadEnd::stopped)
        return false;
    finish_track(read, consumers, end, std::move(picture_failure), track);
    return true;
}

ScannedTrack entry_track(const ScanInput& input, SourceInfo& info)
{
    ScannedTrack track;
    track.record.path = input.path;
    track.record.album = input.album;
    track.record.name = input_name(input);
    if (!input.cue_note.empty())
        track.record.notes.push_back(input.cue_note);
    track.record.image_tracks = input.image_tracks;
    // An image track that spans the whole file is left out: it keeps the stated length and the
    // signature, both of which hold for it.
    if (input.image_track && !whole_file_track(*input.image_track)) {
        // One track of the image: its frames only, and no whole-file signature.
        const ImageTrack& span = *input.image_track;
        track.record.image_track = span;
        // The span counts frames: 13230000 at 44100 Hz make 300 seconds. An unknown rate leaves
        // the length as it was, avoiding a division by zero.
        if (info.sample_rate > 0)
            info.seconds = static_cast<double>(span.length) / info.sample_rate;
        // The stored MD5 covers the whole file's samples, so comparing it with one track's would
        // report a mismatch on sound audio.
        info.stored_md5.reset();
    }
    // An image's own record gets no picture, even when the input names one.
    if (!input.picture.empty() && input.image_tracks == 0)
        track.record.picture = input.picture;
    return track;
}

std::optional<ScannedTrack> scan_input(const ScanInput& input, AnalysisContext& workspace,
                                       const ScanSettings& settings, BlockPipeline* pipeline)
{
    // An error found before the scan becomes the record as it is, and the file is not opened.
    if (!input.error.empty())
        return ScannedTrack{error_record(input, input.error)};
    // Kept as a named object so that it lasts until this function returns, through opening,
    // decoding and drawing.
    const FileInHand in_hand(input.path);
    auto opened = open_decoded(input.path, OpenSettings{settings.stop, input.stream});
    // Opening can wait on a slow or stalled source (a pipe, a network mount);
    // a failure that ends such a wait for a stop says nothing of the file.
    if (settings.stop != nullptr && settings.stop->load())
        return std::nullopt;
    if (!opened)
        return ScannedTrack{error_record(input, opened.error().reason)};
    OpenedInput& in_file = *opened;
    ScannedTrack track = entry_track(input, in_file.info);
    const bool image_part = input.image_track && !whole_file_track(*input.image_track);
    // The window has to be set before scan_track starts the decode, and it matches the length
    // entry_track gave info, so the expected and decoded lengths speak of the same frames.
    if (image_part)
        set_frame_window(*in_file.input, input.image_track->start, input.image_track->length);
    // The caller's settings are const and may serve other inputs, so the values that belong to
    // this input go into a copy. They replace the caller's even when they are 0.
    ScanSettings own = settings;
    own.trace_excerpts = input.trace_excerpts;
    own.hidden_frames = input.hidden_frames;
    if (!scan_track(in_file, workspace, own, track, pipeline))
        return std::nullopt;
    // Only for a track that is the whole file; one cut from an image had its place recorded by
    // entry_track.
    if (input.image_track && !image_part)
        place_whole_file_track(track.record, input);
    return track;
}

}  // namespace tonarium
