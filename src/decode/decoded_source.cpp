#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "decode/decoded_input_state.h"
#include "decode/sample_conversion.h"

namespace tonarium {

namespace {

void record_error(DecodedInput& input, const std::string& text)
{
    if (input.report.errors == 0)
        input.report.first_error = text;
    ++input.report.errors;
}

void record_error(DecodedInput& input, int code)
{
    record_error(input, describe_error(code, input.log));
}

// An error that ends the decode there: nothing after it reaches the analysis,
// whose verdict then rests on the samples before it.
void stop(DecodedInput& input)
{
    input.stopped = true;
    input.ended = true;
    input.samples.clear();
    input.next = 0;
}

// The demuxer has nothing more: the decoder hands out what it still holds.
void drain(DecodedInput& input)
{
    input.draining = true;
    avcodec_send_packet(input.codec, nullptr);
}

// Every frame the container promised is out, so what fails now lies after
// the audio: an ID3v1 tag that a tagger appended to a FLAC or WavPack file,
// or padding. The samples are whole; the error is counted apart.
bool past_the_end(const DecodedInput& input)
{
    return input.report.frames_expected > 0 &&
           input.report.frames_decoded >= input.report.frames_expected;
}

// A packet the decoder rejects as invalid data is a bad packet: counted,
// dropped, and the decode goes on, as a player would. A demuxer that cannot
// read on has lost the rest of the track, and any other decoder error (out of
// memory, a feature FFmpeg lacks) would recur: both stop the decode.
void decoder_error(DecodedInput& input, int code)
{
    if (code == AVERROR_INVALIDDATA && past_the_end(input)) {
        ++input.report.errors_after_end;
        return;
    }
    record_error(input, code);
    if (code != AVERROR_INVALIDDATA)
        stop(input);
}

// The file's bytes ran on without a packet past their bound (while the
// header was read, the stream probed or the packets read): a hole, an
// unfinished download's zero bytes, junk after the stream. Where it came,
// reading stopped; what the audio was read from is judged as damaged.
void note_overrun(DecodedInput& input, const DemuxedPacket& read)
{
    if (input.overrun_seen || !read.overran)
        return;
    input.overrun_seen = true;
    record_error(input, overrun_text(input));
}

void demuxer_error(DecodedInput& input, const DemuxedPacket& read)
{
    const int code = read.status;
    if (read.stopped)
        input.report.stopped = true;
    if (past_the_end(input)) {
        ++input.report.errors_after_end;
        drain(input);
        return;
    }
    record_error(input, code);
    stop(input);
}

// The frame at its coded depth, for the coded tap. FFmpeg left-aligns a
// source narrower than its sample format; shifting back gives the coded
// values.
void tap_coded(DecodedInput& input, AVSampleFormat format, std::size_t first, std::size_t frames)
{
    const int container_bits = 8 * av_get_bytes_per_sample(format);
    const int bits =
        input.coded_bits > 0 && input.coded_bits <= container_bits
            ? (format == AV_SAMPLE_FMT_U8 || format == AV_SAMPLE_FMT_U8P ? 8 : input.coded_bits)
            : container_bits;
    const std::size_t all = first + frames;
    input.coded.resize(all * input.channels);
    if (convert_to_coded(format, input.frame->extended_data, all, input.channels,
                         container_bits - bits, input.coded.data()))
        input.coded_tap(input.coded.data() + first * input.channels, frames, bits);
}

// What becomes of a decoded frame in a windowed stream.
enum class FrameUse { use, pass, window_done, failed };

// Where the frame just received starts in the stream, from its timestamp.
std::optional<std::uint64_t> frame_place(const DecodedInput& input)
{
    if (input.position_known)
        return input.position;
    const AVStream& stream = *input.format->streams[input.stream_index];
    std::int64_t pts = input.frame->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE)
        pts = input.frame->pts;
    if (pts == AV_NOPTS_VALUE)
        return std::nullopt;
    if (stream.start_time != AV_NOPTS_VALUE)
        pts -= stream.start_time;
    const std::int64_t frames =
        av_rescale_q(pts, stream.time_base, AVRational{1, static_cast<int>(input.sample_rate)});
    return frames < 0 ? 0 : static_cast<std::uint64_t>(frames);
}

// Reads the stream again from its start: a seek that landed past the
// window's first frame.
bool rewind_stream(DecodedInput& input)
{
    if (input.rewound)
        return false;
    input.rewound = true;
    const AVStream& stream = *input.format->streams[input.stream_index];
    const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
    if (av_seek_frame(input.format, input.stream_index, start, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(input.codec);
    input.position_known = false;
    return true;
}

// The part of the frame just received that lies in the window: `drop`
// frames off its start, `keep` after them.
FrameUse window_part(DecodedInput& input, std::size_t frames, std::size_t& drop, std::size_t& keep)
{
    drop = 0;
    keep = frames;
    if (!input.windowed)
        return FrameUse::use;
    const std::optional<std::uint64_t> place = frame_place(input);
    if (!place) {
        record_error(input,
                     "the decoder gives no timestamps: the track's place in the image "
                     "cannot be found");
        return FrameUse::failed;
    }
    input.position_known = true;
    input.position = *place + frames;
    if (*place >= input.window_end)
        return FrameUse::window_done;
    if (*place > input.window_first && input.report.frames_decoded == 0) {
        if (rewind_stream(input))
            return FrameUse::pass;
        record_error(input, "the track's start cannot be found in the image");
        return FrameUse::failed;
    }
    const std::uint64_t end = *place + frames;
    if (end <= input.window_first)
        return FrameUse::pass;
    drop = static_cast<std::size_t>(input.window_first > *place ? input.window_first - *place : 0);
    keep = static_cast<std::size_t>(std::min(end, input.window_end) - *place) - drop;
    return FrameUse::use;
}

// Converts the frame just received into `samples`. Failed when it cannot be
// part of the track: a frame whose layout changed mid-stream would shift every
// later sample to another channel, and an unknown format has no conversion.
// In a windowed stream, a frame wholly before the window is passed over.
FrameUse take_frame(DecodedInput& input)
{
    const AVFrame& frame = *input.frame;
    if (frame.ch_layout.nb_channels != static_cast<int>(input.channels)) {
        record_error(input, "the channel count changed from " + std::to_string(input.channels) +
                                " to " + std::to_string(frame.ch_layout.nb_channels) +
                                " mid-stream");
        return FrameUse::failed;
    }
    if (frame.sample_rate != static_cast<int>(input.sample_rate)) {
        record_error(input, "the sample rate changed from " + std::to_string(input.sample_rate) +
                                " Hz to " + std::to_string(frame.sample_rate) + " Hz mid-stream");
        return FrameUse::failed;
    }
    const auto format = static_cast<AVSampleFormat>(frame.format);
    const auto all = static_cast<std::size_t>(frame.nb_samples);
    std::size_t drop = 0;
    std::size_t frames = 0;
    if (const FrameUse use = window_part(input, all, drop, frames); use != FrameUse::use)
        return use;
    input.samples.resize(all * input.channels);
    if (!convert_to_s16(format, frame.extended_data, all, input.channels, input.samples.data())) {
        const char* name = av_get_sample_fmt_name(format);
        record_error(input, std::string("no conversion from sample format ") +
                                (name != nullptr ? name : "unknown"));
        return FrameUse::failed;
    }
    if (drop > 0 || frames < all) {
        std::memmove(input.samples.data(), input.samples.data() + drop * input.channels,
                     frames * input.channels * sizeof(std::int16_t));
        input.samples.resize(frames * input.channels);
    }
    input.next = 0;
    input.report.frames_decoded += frames;
    if (is_reduced_to_16_bits(format))
        input.report.reduced_to_16_bits = true;
    if (input.tap && frames > 0)
        input.tap(input.samples.data(), frames);
    if (input.coded_tap && frames > 0)
        tap_coded(input, format, drop, frames);
    return FrameUse::use;
}

// Decodes until a frame's samples are ready in `samples`; false once nothing
// more will come.
bool decode_frame(DecodedInput& input)
{
    LogScope scope(input.log);
    while (!input.ended) {
        input.log.present = false;
        int status = receive_from_decoder(input);
        if (status == 0) {
            const FrameUse use = take_frame(input);
            av_frame_unref(input.frame);
            if (use == FrameUse::use)
                return true;
            if (use == FrameUse::window_done) {
                // The rest of the stream is another track's.
                input.ended = true;
                input.samples.clear();
                input.next = 0;
                break;
            }
            if (use == FrameUse::failed)
                stop(input);
            continue;
        }
        if (status == AVERROR_EOF) {
            input.ended = true;
            break;
        }
        if (status != AVERROR(EAGAIN)) {
            decoder_error(input, status);
            continue;
        }
        if (input.draining) {
            // A decoder that wants input after the flush has nothing left.
            input.ended = true;
            break;
        }

        DemuxedPacket& read = next_packet(input);
        // What FFmpeg logged while the packet was read ahead, as if here.
        if (read.log.present && !input.log.present)
            input.log = read.log;
        note_overrun(input, read);
        if (read.status == AVERROR_EOF) {
            packet_done(input, read);
            drain(input);
            continue;
        }
        if (read.status < 0) {
            demuxer_error(input, read);
            packet_done(input, read);
            continue;
        }
        if (read.packet->stream_index == input.stream_index) {
            status = send_to_decoder(input, read);
            if (status < 0 && status != AVERROR(EAGAIN))
                decoder_error(input, status);
        }
        packet_done(input, read);
    }
    return false;
}

std::size_t read_samples(void* state, std::int16_t* out, std::size_t count)
{
    auto& input = *static_cast<DecodedInput*>(state);
    std::size_t filled = 0;
    while (filled < count) {
        if (input.next == input.samples.size() && !decode_frame(input))
            break;
        const std::size_t take = std::min(count - filled, input.samples.size() - input.next);
        std::memcpy(out + filled, input.samples.data() + input.next, take * sizeof(std::int16_t));
        input.next += take;
        filled += take;
    }
    return filled;
}

// Skipped samples are decoded all the same: a compressed stream has no byte
// offset for a sample, and the tap sees the whole track.
int skip_samples(void* state, std::uint32_t bytes, std::int16_t*)
{
    auto& input = *static_cast<DecodedInput*>(state);
    std::size_t left = bytes / 2;
    while (left > 0) {
        if (input.next == input.samples.size() && !decode_frame(input))
            break;
        const std::size_t take = std::min(left, input.samples.size() - input.next);
        input.next += take;
        left -= take;
    }
    return input.stopped ? -1 : 0;
}

bool source_ended(const void* state)
{
    const auto& input = *static_cast<const DecodedInput*>(state);
    return input.ended && input.next == input.samples.size();
}

bool source_failed(const void* state)
{
    const auto& input = *static_cast<const DecodedInput*>(state);
    return input.stopped || (input.ended && input.report.errors > 0);
}

}  // namespace

SampleSource decoded_source(DecodedInput& input)
{
    return SampleSource{&input, read_samples, skip_samples, source_ended, source_failed};
}

void set_sample_tap(DecodedInput& input,
                    std::function<void(const std::int16_t* interleaved, std::size_t frames)> tap)
{
    input.tap = std::move(tap);
}

void set_coded_tap(
    DecodedInput& input,
    std::function<void(const std::int32_t* interleaved, std::size_t frames, int bits)> tap)
{
    input.coded_tap = std::move(tap);
}

void set_frame_window(DecodedInput& input, std::uint64_t first, std::uint64_t count)
{
    input.windowed = true;
    input.window_first = first;
    input.window_end = count > UINT64_MAX - first ? UINT64_MAX : first + count;
    if (input.report.frames_expected > 0)
        input.report.frames_expected = input.report.frames_expected > first
                                           ? std::min(count, input.report.frames_expected - first)
                                           : 0;
    else
        input.report.frames_expected = count;
    if (first == 0)
        return;
    // A seek to at or before the first frame; its place comes from the
    // frames' timestamps, and a seek that cannot be made reads from the start.
    const AVStream& stream = *input.format->streams[input.stream_index];
    std::int64_t target =
        av_rescale_q(static_cast<std::int64_t>(first),
                     AVRational{1, static_cast<int>(input.sample_rate)}, stream.time_base);
    if (stream.start_time != AV_NOPTS_VALUE)
        target += stream.start_time;
    if (av_seek_frame(input.format, input.stream_index, target, AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(input.codec);
}

DecodeReport decode_report(const DecodedInput& input)
{
    return input.report;
}

}  // namespace tonarium
