// The container's packets read on a thread of their own, a few ahead of
// the decoder. Each read is handed over as it was made: its status, its
// packet, what FFmpeg logged meanwhile and what the file's reader had met
// by then, so the decoder meets every packet, error and end of the file in
// the order and with the words it would have met reading them itself.
// Nothing outside src/decode sees it.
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
    // A FLAC frame whose CRC-16, computed beside the decoder, holds over the
    // whole packet: the decoder need not compute it again.
    bool checksum_holds = false;
    // What FFmpeg logged during the read, when it was made on the thread.
    LoggedMessage log;
};

struct PacketThread;
struct PacketThreadDeleter {
    void operator()(PacketThread* reading) const;
};

// The next read, from the thread or made on the calling thread; valid until
// packet_done.
DemuxedPacket& next_packet(DecodedInput& input);
void packet_done(DecodedInput& input, DemuxedPacket& read);

// Why the read stopped where a stretch without audio passed its bound, once
// a read says `overran`.
std::string overrun_text(const DecodedInput& input);

}  // namespace tonarium
