// A few slots made once, passed between one thread that fills them and one
// that reads them back in the order they were filled. The filler waits while
// every slot is full, the reader while none is; either side may end the
// passing: the filler once it has no more, the reader once it wants no more.
// Nothing is allocated after the slots are made.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tonarium {

template <class Slot>
struct SlotRing {
    std::vector<Slot> slots;
    mutable std::mutex lock;
    std::condition_variable filled;   // a slot was filled, or the filler is done
    std::condition_variable emptied;  // a slot was read, or the reader quits
    // Slots are numbered in the order they were filled; slot n lives in
    // slots[n % slots.size()].
    std::uint64_t written = 0;
    std::uint64_t taken = 0;
    bool closed = false;  // the filler has no more
    bool quit = false;    // the reader wants no more
};

// The next slot to fill, once one is free; null once the reader quit. The
// reader touches it only after publish_slot.
template <class Slot>
Slot* slot_to_fill(SlotRing<Slot>& ring)
{
    std::unique_lock<std::mutex> guard(ring.lock);
    ring.emptied.wait(guard,
                      [&] { return ring.quit || ring.written - ring.taken < ring.slots.size(); });
    return ring.quit ? nullptr : &ring.slots[ring.written % ring.slots.size()];
}

template <class Slot>
void publish_slot(SlotRing<Slot>& ring)
{
    {
        const std::lock_guard<std::mutex> guard(ring.lock);
        ++ring.written;
    }
    ring.filled.notify_one();
}

// The oldest slot not yet read, once there is one; null once the filler is
// done and every slot is read. The filler touches it again only after
// release_slot.
template <class Slot>
Slot* slot_to_read(SlotRing<Slot>& ring)
{
    std::unique_lock<std::mutex> guard(ring.lock);
    ring.filled.wait(guard, [&] { return ring.closed || ring.taken < ring.written; });
    return ring.taken < ring.written ? &ring.slots[ring.taken % ring.slots.size()] : nullptr;
}

template <class Slot>
void release_slot(SlotRing<Slot>& ring)
{
    {
        const std::lock_guard<std::mutex> guard(ring.lock);
        ++ring.taken;
    }
    ring.emptied.notify_one();
}

// The filler has no more: what it wrote before is seen by the reader once
// it sees the ring closed.
template <class Slot>
void close_ring(SlotRing<Slot>& ring)
{
    {
        const std::lock_guard<std::mutex> guard(ring.lock);
        ring.closed = true;
    }
    ring.filled.notify_one();
}

// The reader wants no more: a filler waiting for room gives up.
template <class Slot>
void quit_ring(SlotRing<Slot>& ring)
{
    {
        const std::lock_guard<std::mutex> guard(ring.lock);
        ring.quit = true;
    }
    ring.emptied.notify_one();
}

// Waits until every slot filled has been read.
template <class Slot>
void wait_until_read(SlotRing<Slot>& ring)
{
    std::unique_lock<std::mutex> guard(ring.lock);
    ring.emptied.wait(guard, [&] { return ring.taken == ring.written; });
}

template <class Slot>
bool ring_closed(const SlotRing<Slot>& ring)
{
    const std::lock_guard<std::mutex> guard(ring.lock);
    return ring.closed;
}

// Closed, and every slot read.
template <class Slot>
bool ring_finished(const SlotRing<Slot>& ring)
{
    const std::lock_guard<std::mutex> guard(ring.lock);
    return ring.closed && ring.taken == ring.written;
}

}  // namespace tonarium
