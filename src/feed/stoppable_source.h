// A sample source that gives way to a stop request: once the flag is raised
// it reports an early end at the next read, so a long track is abandoned
// within one read instead of at its end.
#pragma once

#include <atomic>

#include "feed/sample_source.h"

namespace tonarium {

struct StoppableSource {
    SampleSource inner;
    const std::atomic<bool>* stop;  // null: never stops
    bool stopped = false;           // the stop was seen; the samples read are not the whole track
};

// A source reading through `stoppable`, which must outlive it. A stopped
// source has ended and failed.
SampleSource stoppable_source(StoppableSource& stoppable);

}  // namespace tonarium
