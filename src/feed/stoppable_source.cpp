#include "feed/stoppable_source.h"

namespace tonarium {

namespace {

bool stop_raised(StoppableSource& s)
{
    if (!s.stopped && s.stop != nullptr && s.stop->load(std::memory_order_relaxed))
        s.stopped = true;
    return s.stopped;
}

std::size_t stoppable_read(void* state, std::int16_t* out, std::size_t count)
{
    auto& s = *static_cast<StoppableSource*>(state);
    return stop_raised(s) ? 0 : s.inner.read(s.inner.state, out, count);
}

int stoppable_skip(void* state, std::uint32_t bytes, std::int16_t* scratch)
{
    auto& s = *static_cast<StoppableSource*>(state);
    return stop_raised(s) ? 0 : s.inner.skip(s.inner.state, bytes, scratch);
}

bool stoppable_ended(const void* state)
{
    const auto& s = *static_cast<const StoppableSource*>(state);
    return s.stopped || s.inner.ended(s.inner.state);
}

bool stoppable_failed(const void* state)
{
    const auto& s = *static_cast<const StoppableSource*>(state);
    return s.stopped || s.inner.failed(s.inner.state);
}

}  // namespace

SampleSource stoppable_source(StoppableSource& stoppable)
{
    return {&stoppable, stoppable_read, stoppable_skip, stoppable_ended, stoppable_failed};
}

}  // namespace tonarium
