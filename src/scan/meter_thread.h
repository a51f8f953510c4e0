// A track's meters on a thread of their own, beside the decoder. The
// decoder's taps copy each decoded frame into one of a few slots made when
// the track starts, and the meters' thread hands the slots to the list in
// the order they were filled: every meter sees the same calls, with the same
// samples, as when the decoder feeds it itself, so what it finds is the same
// to the bit. Nothing on the per-frame path allocates.
#pragma once

#include <cstddef>
#include <memory>

#include "decode/decoded_input.h"
#include "scan/track_consumers.h"

namespace tonarium {

struct MeterThread;
struct MeterThreadDeleter {
    void operator()(MeterThread* meters) const;
};
using MeterThreadPtr = std::unique_ptr<MeterThread, MeterThreadDeleter>;

// The widest track whose meters get a thread of their own; wider ones are
// fed on the decoder's thread.
constexpr unsigned max_meter_thread_channels = 8;

// Starts the thread for `consumers`, a list of tracks with `channels`
// channels; null when the list is empty, the track too wide, or the memory
// or the thread not there (the decoder then feeds the list itself).
MeterThreadPtr start_meter_thread(TrackConsumers& consumers, unsigned channels);

// Points the decoder's taps at the thread's slots (or at nothing, when
// null). A frame too long for a slot is handed to the list on the decoder's
// thread once every slot before it is done, so the order holds.
void feed_meter_thread(DecodedInput& input, MeterThread* meters);

// Waits until every slot filled has been handed to the list and stops the
// thread: the list may then be finished.
void drain_meter_thread(MeterThread& meters);

}  // namespace tonarium
