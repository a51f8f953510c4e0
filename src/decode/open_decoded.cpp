#include <array>
#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string_view>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
#include <libavutil/parseutils.h>
}

#include "decode/declared_data_length.h"
#include "decode/decoded_input_state.h"
#include "decode/input_file.h"
#include "decode/sample_conversion.h"
#include "decode/wavpack_mode.h"

namespace tonarium {

namespace {

// FFmpeg's failure `code` while doing `what`: data it cannot make sense of
// is damage, anything else a failed read.
Failure ffmpeg_failure(const char* what, int code, const LoggedMessage& log)
{
    const FailureKind kind = code == AVERROR_INVALIDDATA ? FailureKind::damaged : FailureKind::io;
    return failure(std::string(what) + ": " + describe_error(code, log), kind);
}

// Lossless codecs are the ones worth checking. A codec FFmpeg marks both
// lossy and lossless is judged by its profile where that tells: DTS is
// lossless only as DTS-HD Master Audio, its core and every other profile
// are lossy. WavPack says nothing in its profile (its hybrid mode is looked
// for apart) and is checked, since its lossless files are the usual case.
bool is_lossless(const AVCodecParameters& parameters)
{
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(parameters.codec_id);
    if (descriptor == nullptr || (descriptor->props & AV_CODEC_PROP_LOSSLESS) == 0)
        return false;
    if ((descriptor->props & AV_CODEC_PROP_LOSSY) == 0)
        return true;
    if (parameters.codec_id == AV_CODEC_ID_DTS)
        return parameters.profile == FF_PROFILE_DTS_HD_MA;
    return true;
}

// The demuxers of the audio containers the scanner reads. Any other, even
// one FFmpeg would pick for the bytes, is refused: a playlist, a
// concatenation script or a picture sequence would read other files or the
// network, and a video format holds nothing to check.
constexpr const char* audio_demuxers =
    "aiff,ape,au,caf,flac,mov,matroska,wav,w64,shn,tak,tta,wv,mp3,aac,ogg,mpc,mpc8,asf,ac3,"
    "eac3,dts,dtshd,truehd,mlp";

// FFmpeg's hook for opening another file from the one in hand (a playlist's
// entries, a reference movie's media): nothing is opened that way.
int refuse_other_files(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**)
{
    return AVERROR(EACCES);
}

// Checked by FFmpeg in its longer loops (finding the stream parameters).
int stop_requested(void* opaque)
{
    const InputFile& file = *static_cast<const InputFile*>(opaque);
    return file.stop != nullptr && file.stop->load() ? 1 : 0;
}

constexpr int io_buffer_size = 32768;

// The source's own depth: what the decoder learned from the stream, else what
// the container says, else the width of a PCM sample. Lossy codecs have no
// depth to speak of and stay at 0.
int source_bits(const AVCodecContext& codec, const AVCodecParameters& parameters, bool lossless)
{
    if (codec.bits_per_raw_sample > 0)
        return codec.bits_per_raw_sample;
    if (parameters.bits_per_raw_sample > 0)
        return parameters.bits_per_raw_sample;
    if (!lossless)
        return 0;
    if (const int pcm_bits = av_get_bits_per_sample(parameters.codec_id); pcm_bits > 0)
        return pcm_bits;
    if (codec.sample_fmt != AV_SAMPLE_FMT_NONE)
        return 8 * av_get_bytes_per_sample(codec.sample_fmt);
    return 0;
}

// How many audio streams the file holds: the file's duration is that of
// its longest, so it tells a stream's length only when there is one.
unsigned audio_streams(const AVFormatContext& format)
{
    unsigned count = 0;
    for (unsigned i = 0; i < format.nb_streams; ++i)
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            ++count;
    return count;
}

// The stream's length in microseconds as a Matroska muxer tags it
// ("DURATION", "00:03:21.400000000"); 0 when it does not.
std::int64_t tagged_duration(const AVStream& stream)
{
    const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "DURATION", nullptr, 0);
    std::int64_t microseconds = 0;
    if (tag == nullptr || av_parse_time(&microseconds, tag->value, 1) < 0)
        return 0;
    return microseconds > 0 ? microseconds : 0;
}

// A length in the units the container gives it.
struct StatedLength {
    std::int64_t value = 0;               // 0: unknown
    AVRational unit = {1, AV_TIME_BASE};  // AV_TIME_BASE_Q, a C compound literal
};

// The length of the stream, when the container states it: the stream's own
// duration, else the one its tag gives, else the file's when the stream is
// its only audio (Matroska keeps only that, to the millisecond). An estimate
// from the bit rate (an MP3 without a header) would make a whole file look
// truncated or overlong, so it counts as unknown, as does a file's duration
// shared by several audio streams.
StatedLength stated_length(const AVFormatContext& format, const AVStream& stream)
{
    if (format.duration_estimation_method == AVFMT_DURATION_FROM_BITRATE)
        return {};
    if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0)
        return {stream.duration, stream.time_base};
    if (const std::int64_t tagged = tagged_duration(stream); tagged > 0)
        return {tagged};
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0 && audio_streams(format) == 1)
        return {format.duration};
    return {};
}

std::uint64_t expected_frames(const AVFormatContext& format, const AVStream& stream,
                              std::uint32_t sample_rate)
{
    const StatedLength length = stated_length(format, stream);
    const std::int64_t frames =
        av_rescale_q(length.value, length.unit, AVRational{1, static_cast<int>(sample_rate)});
    return frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
}

// A WAV or Wave64 file of PCM whose header declares more data than the file
// holds gets no duration from FFmpeg; the header's own figure still tells how
// much is missing.
std::uint64_t declared_wave_frames(const std::string& path, const AVFormatContext& format,
                                   const AVCodecParameters& parameters)
{
    const std::string_view name = format.iformat->name;
    if ((name != "wav" && name != "w64") || parameters.block_align <= 0 ||
        av_get_bits_per_sample(parameters.codec_id) <= 0)
        return 0;
    const WaveKind kind = name == "wav" ? WaveKind::riff : WaveKind::wave64;
    return declared_data_bytes(path, kind) / static_cast<std::uint64_t>(parameters.block_align);
}

// The length shown for the source: what the container states, else its
// estimate.
double duration_seconds(const AVFormatContext& format, const AVStream& stream)
{
    if (const StatedLength length = stated_length(format, stream); length.value > 0)
        return static_cast<double>(length.value) * av_q2d(length.unit);
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        return static_cast<double>(format.duration) / AV_TIME_BASE;
    return 0.0;
}

// FLAC's STREAMINFO, which FFmpeg hands over as the stream's extradata (34
// bytes; some containers keep the "fLaC" marker and block header before
// it): the depth at bits 100..104, the MD5 signature in its last 16 bytes.
// An all-zero signature is an encoder that did not compute one.
void read_flac_signature(const AVCodecParameters& parameters, SourceInfo& info)
{
    constexpr int streaminfo_size = 34;
    const std::uint8_t* data = parameters.extradata;
    int size = parameters.extradata_size;
    if (data == nullptr)
        return;
    if (size >= streaminfo_size + 8 && std::memcmp(data, "fLaC", 4) == 0) {
        data += 8;
        size -= 8;
    }
    if (size < streaminfo_size)
        return;
    std::array<std::uint8_t, 16> md5{};
    std::memcpy(md5.data(), data + 18, md5.size());
    if (md5 == std::array<std::uint8_t, 16>{})
        return;
    info.stored_md5 = md5;
    info.md5_bits = (((data[12] & 0x01) << 4) | (data[13] >> 4)) + 1;
}

// Opens the file itself and lets FFmpeg read it through callbacks, with the
// demuxer picked among the audio containers only.
Status open_container(DecodedInput& input, const std::string& path, const OpenSettings& settings)
{
    auto opened = open_input_file(path, settings.stream, settings.stop);
    if (!opened)
        return failure("cannot open: " + opened.error().reason, opened.error().kind);
    input.file = std::move(*opened);
    InputFile& file = *input.file;
    // A file that an interrupted copy left empty is better named as such
    // than as a file without audio. Only a regular file has a size that
    // says so: a pipe may still deliver a whole track.
    if (file.seekable && seek_input(&file, 0, AVSEEK_SIZE) == 0)
        return failure("the file is empty", FailureKind::damaged);

    auto* buffer = static_cast<unsigned char*>(av_malloc(io_buffer_size));
    if (buffer != nullptr)
        input.io = avio_alloc_context(buffer, io_buffer_size, 0, &file, read_input, nullptr,
                                      file.seekable ? seek_input : nullptr);
    if (input.io == nullptr) {
        av_free(buffer);
        return failure("out of memory", FailureKind::out_of_memory);
    }
    const AVInputFormat* demuxer = nullptr;
    // The path is only a hint to the probe (by its extension), never opened.
    int status = av_probe_input_buffer2(input.io, &demuxer, path.c_str(), nullptr, 0, 0);
    if (status < 0)
        return ffmpeg_failure("cannot open", status, input.log);
    if (av_match_list(demuxer->name, audio_demuxers, ',') <= 0)
        return failure(std::string("cannot open: not an audio container (FFmpeg reads it as ") +
                           demuxer->name + ")",
                       FailureKind::refused);

    input.format = avformat_alloc_context();
    if (input.format == nullptr)
        return failure("out of memory", FailureKind::out_of_memory);
    input.format->pb = input.io;
    input.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    input.format->io_open = refuse_other_files;
    input.format->interrupt_callback = {stop_requested, &file};
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", audio_demuxers, 0);
    av_dict_set(&options, "protocol_whitelist", "file,pipe", 0);
    status = avformat_open_input(&input.format, path.c_str(), demuxer, &options);
    av_dict_free(&options);
    // Some demuxers give up on a header they cannot make sense of with -1
    // (EPERM, "Operation not permitted") or EIO; with every read of the file
    // done without an error, what they met is invalid data.
    if ((status == AVERROR(EPERM) || status == AVERROR(EIO)) && file.read_error == 0)
        status = AVERROR_INVALIDDATA;
    if (status < 0)
        return ffmpeg_failure("cannot open", status, input.log);
    // The header is read. A demuxer that walked its chunks into a run of zero
    // bytes took the bound's end for the file's end: the stretch without
    // audio starts again, and the reads go on.
    restart_stretch(file);

    status = avformat_find_stream_info(input.format, nullptr);
    if (status < 0 && file.overran)
        return failure("cannot read the stream parameters: " + overrun_reason(file),
                       FailureKind::damaged);
    if (status < 0)
        return ffmpeg_failure("cannot read the stream parameters", status, input.log);
    // The same for the packets read ahead to learn the parameters (a short
    // WAV file is read to its end, and the walk goes on past it).
    restart_stretch(file);
    return {};
}

}  // namespace

void DecodedInputDeleter::operator()(DecodedInput* input) const
{
    if (input == nullptr)
        return;
    // Closing can log too (a muxer's trailer, a decoder's flush): keep it quiet
    // and attached to this input.
    LogScope scope(input->log);
    input->ahead.reset();
    av_frame_free(&input->frame);
    av_packet_free(&input->packet);
    avcodec_free_context(&input->codec);
    avformat_close_input(&input->format);
    if (input->io != nullptr)
        av_freep(&input->io->buffer);
    avio_context_free(&input->io);
    delete input;
}

Result<OpenedInput> open_decoded(const std::string& path, const OpenSettings& settings)
{
    capture_ffmpeg_log();
    DecodedInputPtr input(new (std::nothrow) DecodedInput);
    if (!input)
        return failure("out of memory", FailureKind::out_of_memory);
    LogScope scope(input->log);
    if (auto opened = open_container(*input, path, settings); !opened)
        return opened.error();

    int status = av_find_best_stream(input->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (status < 0)
        return failure("no audio stream", FailureKind::refused);
    input->stream_index = status;
    AVStream& stream = *input->format->streams[status];
    const AVCodecParameters& parameters = *stream.codecpar;

    // Cover art and streams of other kinds are never read. Other audio
    // streams are demuxed (and dropped): their packets tell a stretch past
    // the end of a shorter stream from one without audio at all.
    for (unsigned i = 0; i < input->format->nb_streams; ++i)
        if (static_cast<int>(i) != input->stream_index &&
            (input->format->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO ||
             (input->format->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0))
            input->format->streams[i]->discard = AVDISCARD_ALL;

    const AVCodec* decoder = avcodec_find_decoder(parameters.codec_id);
    if (decoder == nullptr)
        return failure(std::string("no decoder for codec ") + avcodec_get_name(parameters.codec_id),
                       FailureKind::refused);
    input->codec = avcodec_alloc_context3(decoder);
    input->packet = av_packet_alloc();
    input->frame = av_frame_alloc();
    if (input->codec == nullptr || input->packet == nullptr || input->frame == nullptr)
        return failure("out of memory", FailureKind::out_of_memory);
    status = avcodec_parameters_to_context(input->codec, &parameters);
    if (status < 0)
        return ffmpeg_failure("cannot set up the decoder", status, input->log);
    input->codec->pkt_timebase = stream.time_base;
    // One track per core already keeps the cores busy; decoder threads would
    // only contend with the other tracks.
    input->codec->thread_count = 1;
    // A lossless file is checked for damage as it is decoded: FLAC, WavPack
    // and APE frames carry checksums, which FFmpeg ignores unless asked, and
    // even then only logs unless told to reject the frame. A rejected frame
    // is a bad packet in the report, not samples that differ from the rip.
    const bool lossless = is_lossless(parameters);
    if (lossless)
        input->codec->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
    status = avcodec_open2(input->codec, decoder, nullptr);
    if (status < 0)
        return ffmpeg_failure("cannot open the decoder", status, input->log);

    const int channels = input->codec->ch_layout.nb_channels;
    const int sample_rate = input->codec->sample_rate;
    if (channels <= 0)
        return failure("the audio stream states no channel count", FailureKind::damaged);
    if (sample_rate <= 0)
        return failure("the audio stream states no sample rate", FailureKind::damaged);
    input->channels = static_cast<unsigned>(channels);
    input->sample_rate = static_cast<std::uint32_t>(sample_rate);

    SourceInfo info;
    info.codec = avcodec_get_name(parameters.codec_id);
    info.lossless = lossless;
    // WavPack's hybrid mode is lossy unless its correction file is read, and
    // FFmpeg never reads it: the samples are the lossy part either way.
    if (parameters.codec_id == AV_CODEC_ID_WAVPACK &&
        wavpack_is_hybrid(first_bytes(*input->file, wavpack_search_limit)).value_or(false)) {
        std::error_code missing;
        const std::filesystem::path correction =
            std::filesystem::path(path).replace_extension(".wvc");
        info.lossy_mode = std::filesystem::exists(correction, missing)
                              ? "wavpack hybrid (lossy); its correction file is not read"
                              : "wavpack hybrid (lossy) without its correction file";
        info.lossless = false;
    }
    info.bit_rate = parameters.bit_rate > 0 ? parameters.bit_rate : input->format->bit_rate;
    if (parameters.codec_id == AV_CODEC_ID_FLAC)
        read_flac_signature(parameters, info);
    info.sample_rate = input->sample_rate;
    info.channels = input->channels;
    info.bits = source_bits(*input->codec, parameters, info.lossless);
    info.seconds = duration_seconds(*input->format, stream);
    input->report.frames_expected = expected_frames(*input->format, stream, input->sample_rate);
    if (input->report.frames_expected == 0 && lossless) {
        input->report.frames_expected = declared_wave_frames(path, *input->format, parameters);
        if (input->report.frames_expected > 0)
            info.seconds = static_cast<double>(input->report.frames_expected) / info.sample_rate;
    }
    input->coded_bits = info.bits;
    input->report.reduced_to_16_bits =
        info.bits > 16 || (input->codec->sample_fmt != AV_SAMPLE_FMT_NONE &&
                           is_reduced_to_16_bits(input->codec->sample_fmt));
    return OpenedInput{std::move(input), std::move(info)};
}

}  // namespace tonarium
