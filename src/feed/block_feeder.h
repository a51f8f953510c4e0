// The block rules, for any source of interleaved 16-bit samples: blocks of
// 8192 samples, a short last block keeping the tail that earlier reads left
// in the buffer (or zeros, as the plan says), and after each analysed block a
// skip of detect_mode * 4096 frames, read and discarded where the source
// cannot seek.
#pragma once

#include <array>
#include <cstdint>

#include "analysis/block_dimensions.h"
#include "feed/sample_source.h"

namespace tonarium {

// The samples of the block being analysed. Zero at first and cleared only by
// a plan whose tail is zeroed: every read overwrites it from the start as far
// as the read goes, so a short last block shows what earlier reads (and skips
// by reading) left behind.
struct BlockBuffer {
    std::array<std::int16_t, block_length> samples{};
};

// What a short last block shows behind the samples it got.
enum class BlockTail {
    // What the buffer already holds: the tool keeps one buffer for its whole
    // run, so a track's short last block shows the tail the tracks before it
    // left, and on standard input also the chunk bodies its header walk read
    // through the buffer.
    kept,
    // Zeros: the buffer is cleared before the first block, so the track
    // reads as it would as the first of a run, whatever came before it.
    zeroed,
};

struct FeedPlan {
    int detect_mode;          // 0..40
    unsigned channels;        // 1..8192
    std::uint32_t data_size;  // the size the container states, for the progress alone
    BlockTail tail = BlockTail::kept;
};

enum class FeedStatus {
    complete,     // the source ended
    read_failed,  // a read failed: the blocks so far are not the whole track
};

// The skip after each analysed block, in bytes: detect_mode * 4096 frames.
// With at most 40 and 8192 channels it fits 32 bits.
std::uint32_t skip_count(const FeedPlan& plan);

// The progress after one block and its skip. Streaming writers put 0 in the
// size field: no meaningful percentage exists then and the progress shows 0.
int progress_percent(std::uint32_t progress_bytes, std::uint32_t data_size);

// Reads the source to its end. After each block, on_block(const int16_t*
// samples) sees the whole buffer (always block_length samples), then the
// skip runs, then on_progress(std::uint32_t progress_bytes) sees the bytes
// read or skipped so far, counted as a 32-bit number that may wrap.
template <class OnBlock, class OnProgress>
FeedStatus feed_blocks(SampleSource& source, BlockBuffer& buffer, const FeedPlan& plan,
                       OnBlock&& on_block, OnProgress&& on_progress)
{
    if (plan.tail == BlockTail::zeroed)
        buffer.samples.fill(0);
    const std::uint32_t skip = skip_count(plan);
    std::uint32_t progress_bytes = 0;
    while (!source.ended(source.state)) {
        const std::size_t samples = source.read(source.state, buffer.samples.data(), block_length);
        if (samples == 0)
            break;
        progress_bytes += static_cast<std::uint32_t>(2 * samples);
        on_block(static_cast<const std::int16_t*>(buffer.samples.data()));
        if (plan.detect_mode != 0 && source.skip(source.state, skip, buffer.samples.data()) == 0) {
            if (skip < plan.data_size - progress_bytes)
                progress_bytes += skip;
            else
                progress_bytes = plan.data_size;
        }
        on_progress(progress_bytes);
    }
    // A read error is not the end of the track: its verdict would rest on
    // part of the audio only.
    return source.failed(source.state) ? FeedStatus::read_failed : FeedStatus::complete;
}

}  // namespace tonarium
