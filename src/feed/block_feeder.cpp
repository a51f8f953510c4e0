#include "feed/block_feeder.h"

#include "dsp/channel_limit.h"

namespace tonarium {

namespace {

constexpr std::uint64_t max_detect_mode = 40;
// A frame of every channel fits one block, and the skip fits 32 bits.
static_assert(std::uint64_t{max_channels} <= std::uint64_t{block_length});
static_assert(max_detect_mode * std::uint64_t{max_channels} * block_length <= UINT32_MAX);

}  // namespace

std::uint32_t skip_count(const FeedPlan& plan)
{
    return static_cast<std::uint32_t>(plan.detect_mode) * plan.channels * block_length;
}

int progress_percent(std::uint32_t progress_bytes, std::uint32_t data_size)
{
    if (data_size == 0)
        return 0;
    const double percent = static_cast<double>(progress_bytes) / data_size * 100.0;
    return percent >= 2147483647.0 ? 2147483647 : static_cast<int>(percent);
}

}  // namespace tonarium
