#include "scan/meter_thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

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
    std::vector<MeterSlot> slots;
    std::thread thread;

    std::mutex lock;
    std::condition_variable filled;   // a slot was filled, or the thread is to stop
    std::condition_variable emptied;  // the meters are done with a slot
    // Slot calls are numbered in the order the decoder made them; call c
    // lives in slot c % slot_count.
    std::uint64_t written = 0;
    std::uint64_t read = 0;
    bool stopping = false;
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
    std::unique_lock<std::mutex> guard(m.lock);
    for (;;) {
        m.filled.wait(guard, [&] { return m.stopping || m.read < m.written; });
        if (m.read == m.written)
            return;  // stopping, and every slot handed over
        const MeterSlot& slot = m.slots[m.read % slot_count];
        guard.unlock();
        hand_over(*m.consumers, slot);
        guard.lock();
        ++m.read;
        m.emptied.notify_one();
    }
}

// Waits for a free slot (or, with `all`, for every slot to be done). The
// lock is held on entry and on return.
void wait_for_room(MeterThread& m, std::unique_lock<std::mutex>& guard, bool all)
{
    m.emptied.wait(guard,
                   [&] { return all ? m.read == m.written : m.written - m.read < slot_count; });
}

// One tap call into the next slot, or straight to the list when the frame
// is longer than a slot, once everything before it is handed over.
template <class Sample>
void put(MeterThread& m, const Sample* interleaved, std::size_t frames, int bits)
{
    std::unique_lock<std::mutex> guard(m.lock);
    if (frames > slot_frames) {
        wait_for_room(m, guard, true);
        guard.unlock();
        if constexpr (sizeof(Sample) == sizeof(std::int16_t))
            add_frames(*m.consumers, interleaved, frames);
        else
            add_coded(*m.consumers, interleaved, frames, bits);
        return;
    }
    wait_for_room(m, guard, false);
    MeterSlot& slot = m.slots[m.written % slot_count];
    guard.unlock();
    // The meters' thread touches no slot between its hand-over and its filling.
    if constexpr (sizeof(Sample) == sizeof(std::int16_t))
        std::copy_n(interleaved, frames * m.channels, slot.samples.begin());
    else
        std::copy_n(interleaved, frames * m.channels, slot.coded.begin());
    slot.frames = frames;
    slot.at_coded_depth = sizeof(Sample) != sizeof(std::int16_t);
    slot.bits = bits;
    guard.lock();
    ++m.written;
    guard.unlock();
    m.filled.notify_one();
}

void stop(MeterThread& m)
{
    {
        const std::lock_guard<std::mutex> guard(m.lock);
        m.stopping = true;
    }
    m.filled.notify_one();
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
        meters->slots.resize(slot_count);
        for (MeterSlot& slot : meters->slots) {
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
