#include "scan/meter_thread.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <thread>
#include <vector>

#include "dsp/slot_ring.h"

namespace tonarium {

namespace {

// A FLAC frame holds at most 65535 frames, most encoders write 4096 or 4608;
// a few slots let the decoder run ahead of a meter that is slow on one frame.
constexpr std::size_t slot_frames = 16384;
constexpr std::size_t slot_count = 8;

// One tap call: 16-bit samples, or samples at their coded depth.
struct MeterSlot {
    std::vector<std::int16_t> samples;
    std::vector<std::int32_t> coded;
    std::size_t frames = 0;
    bool at_coded_depth = false;
    int bits = 0;
};

}  // namespace

struct MeterThread {
    TrackConsumers* consumers = nullptr;
    unsigned channels = 0;
    // One slot a tap call, in the order the decoder made them.
    SlotRing<MeterSlot> ring;
    std::thread thread;
};

namespace {

void hand_over(TrackConsumers& consumers, const MeterSlot& slot)
{
    if (!slot.at_coded_depth)
        add_frames(consumers, slot.samples.data(), slot.frames);
    else
        add_coded(consumers, slot.coded.data(), slot.frames, slot.bits);
}

void run_meters(MeterThread& m)
{
    while (const MeterSlot* slot = slot_to_read(m.ring)) {
        hand_over(*m.consumers, *slot);
        release_slot(m.ring);
    }
}

// One tap call into the next slot, or straight to the list when the frame
// is longer than a slot, once everything before it is handed over.
template <class Sample>
void put(MeterThread& m, const Sample* interleaved, std::size_t frames, int bits)
{
    if (frames > slot_frames) {
        wait_until_read(m.ring);
        if constexpr (sizeof(Sample) == sizeof(std::int16_t))
            add_frames(*m.consumers, interleaved, frames);
        else
            add_coded(*m.consumers, interleaved, frames, bits);
        return;
    }
    // The meters' thread never quits before the decoder is done.
    MeterSlot& slot = *slot_to_fill(m.ring);
    if constexpr (sizeof(Sample) == sizeof(std::int16_t))
        std::copy_n(interleaved, frames * m.channels, slot.samples.begin());
    else
        std::copy_n(interleaved, frames * m.channels, slot.coded.begin());
    slot.frames = frames;
    slot.at_coded_depth = sizeof(Sample) != sizeof(std::int16_t);
    slot.bits = bits;
    publish_slot(m.ring);
}

// Every slot filled is handed over before the thread ends.
void stop(MeterThread& m)
{
    close_ring(m.ring);
    if (m.thread.joinable())
        m.thread.join();
}

}  // namespace

void MeterThreadDeleter::operator()(MeterThread* meters) const
{
    stop(*meters);
    delete meters;
}

MeterThreadPtr start_meter_thread(TrackConsumers& consumers, unsigned channels)
{
    if (consumers.list.empty() || channels == 0 || channels > max_meter_thread_channels)
        return nullptr;
    MeterThreadPtr meters(new (std::nothrow) MeterThread);
    if (!meters)
        return nullptr;
    meters->consumers = &consumers;
    meters->channels = channels;
    try {
        meters->ring.slots.resize(slot_count);
        for (MeterSlot& slot : meters->ring.slots) {
            if (consumers.wants_16_bit)
                slot.samples.resize(slot_frames * channels);
            if (consumers.wants_coded)
                slot.coded.resize(slot_frames * channels);
        }
        meters->thread = std::thread(run_meters, std::ref(*meters));
    } catch (const std::exception&) {
        // Too little memory, or no more threads.
        return nullptr;
    }
    return meters;
}

void feed_meter_thread(DecodedInput& input, MeterThread* meters)
{
    if (meters == nullptr || !meters->consumers->wants_16_bit)
        set_sample_tap(input, nullptr);
    else
        set_sample_tap(input, [meters](const std::int16_t* interleaved, std::size_t frames) {
            put(*meters, interleaved, frames, 0);
        });
    if (meters == nullptr || !meters->consumers->wants_coded)
        set_coded_tap(input, nullptr);
    else
        set_coded_tap(input, [meters](const std::int32_t* interleaved, std::size_t frames,
                                      int bits) { put(*meters, interleaved, frames, bits); });
}

void drain_meter_thread(MeterThread& meters)
{
    stop(meters);
}

}  // namespace tonarium
