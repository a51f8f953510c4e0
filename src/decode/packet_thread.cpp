#include "decode/packet_thread.h"

#include <new>
#include <thread>

extern "C" {
#include <libavutil/crc.h>
}

#include "decode/decoded_input_state.h"
#include "dsp/slot_ring.h"

namespace tonarium {

namespace {

// FLAC frames are 4 to 20 KiB at the usual block sizes: a few dozen keep
// the decoder fed while the reader waits on the disk.
constexpr std::size_t packets_ahead = 32;

}  // namespace

struct PacketThread {
    SlotRing<DemuxedPacket> ring;
    std::thread thread;
    // Why the read stopped at a stretch without audio; written once, before
    // the first read that says so is handed over.
    std::string overrun;
};

namespace {

// A FLAC frame ends with the CRC-16 of all its bytes before, so the CRC of
// the whole frame is zero. It is the check FFmpeg's decoder makes, over the
// same bytes when the packet is one frame; a packet with bytes after its
// frame does not hold and is left to the decoder.
bool flac_checksum_holds(const AVPacket& packet)
{
    static const AVCRC* const table = av_crc_get_table(AV_CRC_16_ANSI);
    return packet.size > 0 &&
           av_crc(table, 0, packet.data, static_cast<std::size_t>(packet.size)) == 0;
}

// Reads the demuxer into `slot`, and what the file's reader met meanwhile.
void read_one(DecodedInput& input, DemuxedPacket& slot, bool own_log)
{
    slot.log.present = false;
    if (own_log) {
        const LogScope scope(slot.log);
        slot.status = av_read_frame(input.format, slot.packet);
    } else {
        slot.status = av_read_frame(input.format, slot.packet);
    }
    InputFile& file = *input.file;
    slot.overran = file.ever_overran;
    slot.stopped = file.stopped;
    if (slot.status >= 0)
        mark_audio(file);
    slot.checksum_holds = false;
}

void read_ahead(DecodedInput& input, PacketThread& reading, bool check_flac)
{
    while (DemuxedPacket* slot = slot_to_fill(reading.ring)) {
        read_one(input, *slot, true);
        if (slot->overran && reading.overrun.empty())
            reading.overrun = overrun_reason(*input.file);
        if (check_flac && slot->status >= 0 && slot->packet->stream_index == input.stream_index)
            slot->checksum_holds = flac_checksum_holds(*slot->packet);
        publish_slot(reading.ring);
        // A failed read ends the stream: the decoder reads no further.
        if (slot->status < 0)
            break;
    }
    close_ring(reading.ring);
}

}  // namespace

void PacketThreadDeleter::operator()(PacketThread* reading) const
{
    quit_ring(reading->ring);
    if (reading->thread.joinable())
        reading->thread.join();
    for (DemuxedPacket& slot : reading->ring.slots)
        av_packet_free(&slot.packet);
    delete reading;
}

void read_packets_ahead(DecodedInput& input)
{
    if (input.ahead || input.windowed)
        return;
    std::unique_ptr<PacketThread, PacketThreadDeleter> reading(new (std::nothrow) PacketThread);
    if (!reading)
        return;
    try {
        reading->ring.slots.resize(packets_ahead);
        for (DemuxedPacket& slot : reading->ring.slots)
            if ((slot.packet = av_packet_alloc()) == nullptr)
                return;
        const bool check_flac = input.codec->codec_id == AV_CODEC_ID_FLAC &&
                                (input.err_recognition & AV_EF_CRCCHECK) != 0;
        reading->thread = std::thread(read_ahead, std::ref(input), std::ref(*reading), check_flac);
    } catch (const std::exception&) {
        // Too little memory, or no more threads: the decoder reads them itself.
        return;
    }
    input.ahead = std::move(reading);
}

void stop_reading_ahead(DecodedInput& input)
{
    input.ahead.reset();
}

DemuxedPacket& next_packet(DecodedInput& input)
{
    input.here.packet = input.packet;
    if (!input.ahead) {
        read_one(input, input.here, false);
        return input.here;
    }
    if (DemuxedPacket* slot = slot_to_read(input.ahead->ring))
        return *slot;
    // Not reached: the decoder reads no further than the read that ended
    // the stream. Should it, the stream has ended.
    input.here.status = AVERROR_EOF;
    input.here.log.present = false;
    return input.here;
}

void packet_done(DecodedInput& input, DemuxedPacket& read)
{
    av_packet_unref(read.packet);
    if (&read != &input.here)
        release_slot(input.ahead->ring);
}

std::string overrun_text(const DecodedInput& input)
{
    return input.ahead ? input.ahead->overrun : overrun_reason(*input.file);
}

}  // namespace tonarium
