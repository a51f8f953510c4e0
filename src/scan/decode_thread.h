// A track decoded on a thread of its own. The thread reads the decoder's
// samples in order into a few chunks made when the track starts, and the
// analysis reads them back through a sample source that gives what the
// decoder itself would have: the same samples, short only at the end, and
// a failure only when the decoder's read failed. The decoder's taps are
// called on the decoding thread. Nothing on the per-chunk path allocates.
#pragma once

#include <memory>

#include "feed/sample_source.h"

namespace tonarium {

struct DecodeThread;
struct DecodeThreadDeleter {
    void operator()(DecodeThread* decoding) const;
};
using DecodeThreadPtr = std::unique_ptr<DecodeThread, DecodeThreadDeleter>;

// Starts reading `decoder` (which must outlive the thread) to its end, or
// until the reader ends the read; null when the memory or the thread is not
// there.
DecodeThreadPtr start_decode_thread(SampleSource decoder);

// The samples read, in order, for one reader.
SampleSource decoded_chunks(DecodeThread& decoding);

// Ends the read (at once, when the reader stopped early) and waits for the
// thread: the decoder may then be used again on the calling thread.
void end_decode_thread(DecodeThread& decoding);

}  // namespace tonarium
