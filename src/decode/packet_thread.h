// The container's packets read on a thread of their own, a few ahead of
// the decoder, and for FLAC decoded ahead too, on three threads of their own.
// Each read is handed over as it was made: its status, its packet, what
// FFmpeg logged meanwhile and what the file's reader had met by then. A
// FLAC frame depends on no frame before it, so a decoder of its own gives
// the same samples; but a packet whose decoding says anything at all (an
// error, a message, more or fewer than one frame) is decoded again by the
// input's own decoder as it comes, in order. The decoder thus meets every
// packet, error and end of the file in the order and with the words it
// would have met reading them itself. Nothing outside src/decode sees it.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "decode/ffmpeg_log.h"

namespace tonarium {

struct DecodedInput;

// One read of the demuxer.
struct DemuxedPacket {
    AVPacket* packet = nullptr;
    int status = 0;
    // A stretch without audio passed its bound, at this read or before.
    bool overran = false;
    // A read of the file gave way to a stop, at this read or before.
    bool stopped = false;
    // What FFmpeg logged during the read, when it was made on the thread.
    LoggedMessage log;
    // Decoded ahead into `frame`: the packet's one frame, given without a
    // word by a decoder of its own.
    AVFrame* frame = nullptr;
    bool decoded = false;
    // The decoding ahead is done with it; the reading thread's to take.
    bool ready = false;
};

struct PacketThread;
struct PacketThreadDeleter {
    void operator()(PacketThread* reading) const;
};

// The next read, from the thread or made on the calling thread; valid until
// packet_done.
DemuxedPacket& next_packet(DecodedInput& input);
void packet_done(DecodedInput& input, DemuxedPacket& read);

// What avcodec_send_packet and avcodec_receive_frame give for the input's
// decoder: a packet decoded ahead hands its frame over instead.
int send_to_decoder(DecodedInput& input, DemuxedPacket& read);
int receive_from_decoder(DecodedInput& input);

// Why the read stopped where a stretch without audio passed its bound, once
// a read says `overran`.
std::string overrun_text(const DecodedInput& input);

}  // namespace tonarium
