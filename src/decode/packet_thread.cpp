#include "decode/packet_thread.h"

#include <condition_variable>
#include <new>
#include <thread>
#include <vector>

#include "decode/decoded_input_state.h"
#include "dsp/slot_ring.h"

namespace tonarium {

namespace {

// FLAC frames are 4 to 20 KiB at the usual block sizes: a dozen or so keep
// the decoders fed while the reader waits on the disk, and hold little
// decoded audio.
constexpr std::size_t packets_ahead = 16;
// FFmpeg's FLAC decoder, its checksums included, takes about 4 s of a core
// for an hour of CD audio: on three threads it keeps ahead of the meters'
// thread (about 1.8 s), the slowest of the rest at -m8.
constexpr std::size_t flac_decoders = 3;

}  // namespace

// A decoder of its own, for every flac_decoders-th packet.
struct FrameDecoder {
    AVCodecContext* codec = nullptr;
    AVFrame* spare = nullptr;  // a second frame from one packet lands here
    std::thread thread;
};

struct PacketThread {
    SlotRing<DemuxedPacket> ring;
    std::condition_variable published;  // a read was handed over, the reads ended, or quit
    std::condition_variable decoded;    // the oldest read may be ready
    std::thread thread;
    std::vector<FrameDecoder> decoders;  // none: every packet is decoded by the input's own
    // Why the read stopped at a stretch without audio; written once, before
    // the first read that says so is handed over.
    std::string overrun;
    // A frame decoded ahead, handed to the input's decoder and not yet
    // received from it; the reading thread's alone.
    AVFrame* waiting = nullptr;
    bool frame_waiting = false;
};

namespace {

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
    slot.decoded = false;
}

void wake_all(PacketThread& reading)
{
    reading.published.notify_all();
    reading.decoded.notify_one();
}

void read_ahead(DecodedInput& input, PacketThread& reading)
{
    while (DemuxedPacket* slot = slot_to_fill(reading.ring)) {
        read_one(input, *slot, true);
        if (slot->overran && reading.overrun.empty())
            reading.overrun = overrun_reason(*input.file);
        slot->ready = reading.decoders.empty();
        publish_slot(reading.ring);
        wake_all(reading);
        // A failed read ends the stream: the decoder reads no further.
        if (slot->status < 0)
            break;
    }
    close_ring(reading.ring);
    wake_all(reading);
}

// The packet's one frame into slot.frame, when the decoder gives exactly
// one and logs nothing; else nothing, and the decoder is left as new.
bool decode_one(FrameDecoder& d, DemuxedPacket& slot)
{
    LoggedMessage said;
    const LogScope scope(said);
    const bool one_frame = avcodec_send_packet(d.codec, slot.packet) == 0 &&
                           avcodec_receive_frame(d.codec, slot.frame) == 0 &&
                           avcodec_receive_frame(d.codec, d.spare) == AVERROR(EAGAIN) &&
                           !said.present;
    if (one_frame)
        return true;
    av_frame_unref(slot.frame);
    av_frame_unref(d.spare);
    avcodec_flush_buffers(d.codec);
    return false;
}

// Decodes reads first, first + step, ... of the input's stream as they come.
void decode_ahead(PacketThread& reading, FrameDecoder& d, std::uint64_t first, int stream_index)
{
    SlotRing<DemuxedPacket>& ring = reading.ring;
    for (std::uint64_t n = first;; n += reading.decoders.size()) {
        DemuxedPacket* slot = nullptr;
        {
            std::unique_lock<std::mutex> guard(ring.lock);
            reading.published.wait(guard,
                                   [&] { return ring.quit || ring.closed || ring.written > n; });
            if (ring.quit || ring.written <= n)
                return;
            slot = &ring.slots[n % ring.slots.size()];
        }
        if (slot->status >= 0 && slot->packet->stream_index == stream_index)
            slot->decoded = decode_one(d, *slot);
        {
            const std::lock_guard<std::mutex> guard(ring.lock);
            slot->ready = true;
        }
        reading.decoded.notify_one();
    }
}

void free_decoders(PacketThread& reading)
{
    for (FrameDecoder& d : reading.decoders) {
        if (d.thread.joinable())
            d.thread.join();
        av_frame_free(&d.spare);
        avcodec_free_context(&d.codec);
    }
    reading.decoders.clear();
}

// The decoders for the input's stream, opened as its own was. False when
// one cannot be: then there are none.
bool open_decoders(const DecodedInput& input, PacketThread& reading)
{
    const AVCodecParameters& parameters = *input.format->streams[input.stream_index]->codecpar;
    reading.decoders.resize(flac_decoders);
    for (FrameDecoder& d : reading.decoders) {
        d.codec = avcodec_alloc_context3(input.codec->codec);
        d.spare = av_frame_alloc();
        if (d.codec == nullptr || d.spare == nullptr ||
            avcodec_parameters_to_context(d.codec, &parameters) < 0)
            return false;
        d.codec->pkt_timebase = input.codec->pkt_timebase;
        d.codec->thread_count = 1;
        d.codec->err_recognition = input.codec->err_recognition;
        if (avcodec_open2(d.codec, input.codec->codec, nullptr) < 0)
            return false;
    }
    return true;
}

bool make_slots(PacketThread& reading)
{
    reading.ring.slots.resize(packets_ahead);
    for (DemuxedPacket& slot : reading.ring.slots)
        if ((slot.packet = av_packet_alloc()) == nullptr ||
            (slot.frame = av_frame_alloc()) == nullptr)
            return false;
    reading.waiting = av_frame_alloc();
    return reading.waiting != nullptr;
}

}  // namespace

void PacketThreadDeleter::operator()(PacketThread* reading) const
{
    {
        const std::lock_guard<std::mutex> guard(reading->ring.lock);
        reading->ring.quit = true;
    }
    reading->ring.emptied.notify_one();
    reading->published.notify_all();
    if (reading->thread.joinable())
        reading->thread.join();
    free_decoders(*reading);
    for (DemuxedPacket& slot : reading->ring.slots) {
        av_packet_free(&slot.packet);
        av_frame_free(&slot.frame);
    }
    av_frame_free(&reading->waiting);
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
        if (!make_slots(*reading))
            return;
        if (input.codec->codec_id == AV_CODEC_ID_FLAC && !open_decoders(input, *reading))
            free_decoders(*reading);
        for (std::size_t i = 0; i < reading->decoders.size(); ++i)
            reading->decoders[i].thread =
                std::thread(decode_ahead, std::ref(*reading), std::ref(reading->decoders[i]), i,
                            input.stream_index);
        reading->thread = std::thread(read_ahead, std::ref(input), std::ref(*reading));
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
    PacketThread& reading = *input.ahead;
    SlotRing<DemuxedPacket>& ring = reading.ring;
    std::unique_lock<std::mutex> guard(ring.lock);
    reading.decoded.wait(guard, [&] {
        return ring.taken < ring.written ? ring.slots[ring.taken % ring.slots.size()].ready
                                         : ring.closed;
    });
    if (ring.taken < ring.written)
        return ring.slots[ring.taken % ring.slots.size()];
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

int send_to_decoder(DecodedInput& input, DemuxedPacket& read)
{
    if (!read.decoded)
        return avcodec_send_packet(input.codec, read.packet);
    av_frame_move_ref(input.ahead->waiting, read.frame);
    input.ahead->frame_waiting = true;
    return 0;
}

int receive_from_decoder(DecodedInput& input)
{
    if (!input.ahead || !input.ahead->frame_waiting)
        return avcodec_receive_frame(input.codec, input.frame);
    input.ahead->frame_waiting = false;
    av_frame_move_ref(input.frame, input.ahead->waiting);
    return 0;
}

std::string overrun_text(const DecodedInput& input)
{
    return input.ahead ? input.ahead->overrun : overrun_reason(*input.file);
}

}  // namespace tonarium
