// What an opened input holds between calls: FFmpeg's demuxer and decoder,
// the samples of the frame being handed out, and the running report.
// Shared by the opening and the decoding; nothing outside src/decode sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "decode/decoded_input.h"
#include "decode/ffmpeg_log.h"
#include "decode/input_file.h"
#include "decode/packet_thread.h"

namespace tonarium {

struct DecodedInput {
    // The file FFmpeg reads through `io`, which is ours to free.
    std::unique_ptr<InputFile> file;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream_index = -1;

    // The layout every frame must keep: the analysis reads the samples as one
    // interleaved stream of this many channels at this rate.
    unsigned channels = 0;
    std::uint32_t sample_rate = 0;

    // The last decoded frame as 16-bit samples, handed out from `next` on.
    // Grows to the largest frame once; no allocation per frame after that.
    std::vector<std::int16_t> samples;
    std::size_t next = 0;

    bool draining = false;      // the demuxer is done; the decoder gives what it still holds
    bool ended = false;         // nothing more will come
    bool stopped = false;       // an error other than a bad packet ended the decode
    bool overrun_seen = false;  // the file's stretch without audio has been reported

    // A window of the stream, a track of an album image: only frames from
    // window_first up to window_end are handed out (and tapped). `position`
    // is the stream frame the next decoded frame starts at, once known.
    bool windowed = false;
    std::uint64_t window_first = 0;
    std::uint64_t window_end = 0;
    bool position_known = false;
    std::uint64_t position = 0;
    bool rewound = false;  // a seek overshot and the stream was read again from its start

    DecodeReport report;
    std::function<void(const std::int16_t*, std::size_t)> tap;
    // The samples at their coded depth, for the coded tap only: the source's
    // bits (0 when unknown: then as FFmpeg gives them).
    int coded_bits = 0;
    std::vector<std::int32_t> coded;
    std::function<void(const std::int32_t*, std::size_t, int)> coded_tap;
    LoggedMessage log;

    // The packets read a few ahead on a thread of their own, when started;
    // else each is read here, when the decoder wants it.
    std::unique_ptr<PacketThread, PacketThreadDeleter> ahead;
    DemuxedPacket here;
};

}  // namespace tonarium
