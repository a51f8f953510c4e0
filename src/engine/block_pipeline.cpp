#include "engine/block_pipeline.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "analysis/block_analysis.h"

namespace tonarium {

namespace {

// Two blocks per worker keep every worker busy while the oldest block waits
// for its turn to be added; two more let the reader run ahead a little.
constexpr unsigned slots_per_worker = 2;
constexpr unsigned spare_slots = 2;
constexpr unsigned max_threads = 64;

struct BlockSlot {
    std::array<std::int16_t, block_length> samples;
    std::array<double, max_pipeline_channels * half_block> log_spectra;
    BlockVotes votes;
    bool done = false;
};

}  // namespace

struct BlockPipeline {
    // Left uninitialised: only the pages that blocks reach become resident,
    // so a stereo track does not pay for the room of eight channels.
    std::unique_ptr<BlockSlot[]> slots;
    std::uint64_t slot_count = 0;
    std::unique_ptr<BlockScratch[]> scratch;  // one per worker
    BlockScratch caller_scratch;              // for the thread that submits, when it helps
    std::vector<std::thread> workers;

    std::mutex lock;
    std::condition_variable work_ready;  // a block was submitted, or the pipeline stops
    std::condition_variable block_done;  // a worker finished a block
    // Blocks are numbered in submission order; block b lives in slot b % size.
    std::uint64_t submitted = 0;
    std::uint64_t taken = 0;
    std::uint64_t added = 0;
    bool stopping = false;

    // The track being analysed; written by begin_track while no block is in
    // flight, read by the workers.
    TrackAccumulators* track = nullptr;
    std::uint32_t sample_rate = 0;
    unsigned channels = 1;
};

namespace {

void analyse_slot(BlockScratch& scratch, BlockSlot& slot, unsigned channels)
{
    const int step = static_cast<int>(channels);
    std::int32_t zero_diffs = 0;
    for (int ch = 0; ch < step; ++ch)
        zero_diffs = analyse_channel(scratch, slot.samples.data() + ch, block_length - ch, step,
                                     slot.log_spectra.data() + ch * half_block);
    // As in analyse_block, the last channel decides.
    slot.votes = last_channel_votes(scratch, zero_diffs);
}

void work(BlockPipeline& p, BlockScratch& scratch)
{
    std::unique_lock<std::mutex> guard(p.lock);
    for (;;) {
        p.work_ready.wait(guard, [&] { return p.stopping || p.taken < p.submitted; });
        if (p.taken == p.submitted)
            return;  // stopping, and nothing left
        BlockSlot& slot = p.slots[p.taken % p.slot_count];
        ++p.taken;
        const unsigned channels = p.channels;
        guard.unlock();
        analyse_slot(scratch, slot, channels);
        guard.lock();
        slot.done = true;
        p.block_done.notify_all();
    }
}

// Analyses the next block no worker has taken yet on the calling thread, so
// that the thread which would otherwise wait for the oldest block does work
// instead. The lock is held on entry and on return, not while it analyses.
void help(BlockPipeline& p, std::unique_lock<std::mutex>& guard)
{
    BlockSlot& slot = p.slots[p.taken % p.slot_count];
    ++p.taken;
    const unsigned channels = p.channels;
    guard.unlock();
    analyse_slot(p.caller_scratch, slot, channels);
    guard.lock();
    slot.done = true;
}

// Adds the oldest block in flight to the track once it is done, helping with
// the blocks not yet taken while it waits. The lock is held on entry and on
// return, not while the sums run.
void add_oldest(BlockPipeline& p, std::unique_lock<std::mutex>& guard)
{
    while (!p.slots[p.added % p.slot_count].done && p.taken < p.submitted)
        help(p, guard);
    BlockSlot& slot = p.slots[p.added % p.slot_count];
    p.block_done.wait(guard, [&] { return slot.done; });
    guard.unlock();
    for (unsigned ch = 0; ch < p.channels; ++ch)
        add_log_spectrum(*p.track, slot.log_spectra.data() + ch * half_block);
    add_block_votes(*p.track, slot.votes, p.sample_rate);
    guard.lock();
    slot.done = false;
    ++p.added;
}

void stop(BlockPipeline& p)
{
    {
        const std::lock_guard<std::mutex> guard(p.lock);
        p.stopping = true;
    }
    p.work_ready.notify_all();
    for (std::thread& worker : p.workers)
        worker.join();
}

}  // namespace

void BlockPipelineDeleter::operator()(BlockPipeline* pipeline) const
{
    stop(*pipeline);
    delete pipeline;
}

BlockPipelinePtr make_block_pipeline(unsigned threads)
{
    // The submitting thread analyses blocks too while it would wait, so one
    // thread fewer is started than are to work.
    const unsigned workers = std::clamp(threads, 2u, max_threads) - 1;
    BlockPipelinePtr pipeline(new (std::nothrow) BlockPipeline);
    if (!pipeline)
        return nullptr;
    try {
        pipeline->slot_count = slots_per_worker * workers + spare_slots;
        pipeline->slots.reset(new BlockSlot[pipeline->slot_count]);
        pipeline->scratch.reset(new BlockScratch[workers]);
        for (unsigned w = 0; w < workers; ++w)
            pipeline->workers.emplace_back(work, std::ref(*pipeline),
                                           std::ref(pipeline->scratch[w]));
    } catch (const std::exception&) {
        // Too little memory, or no more threads: the threads already started
        // are stopped by the deleter.
        return nullptr;
    }
    return pipeline;
}

unsigned analysis_threads()
{
    if (const char* text = std::getenv("TONARIUM_THREADS")) {
        char* end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && value >= 1)
            return static_cast<unsigned>(std::min<long>(value, max_threads));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void begin_track(BlockPipeline& p, TrackAccumulators& track, std::uint32_t sample_rate,
                 unsigned channels)
{
    const std::lock_guard<std::mutex> guard(p.lock);
    p.track = &track;
    p.sample_rate = sample_rate;
    p.channels = channels;
}

void submit_block(BlockPipeline& p, const std::int16_t* samples)
{
    std::unique_lock<std::mutex> guard(p.lock);
    // Add what is done, and make room when every slot is taken.
    while (p.added < p.submitted &&
           (p.slots[p.added % p.slot_count].done || p.submitted - p.added == p.slot_count))
        add_oldest(p, guard);
    BlockSlot& slot = p.slots[p.submitted % p.slot_count];
    // No worker touches a slot between its addition and its submission.
    std::copy_n(samples, block_length, slot.samples.begin());
    ++p.submitted;
    guard.unlock();
    p.work_ready.notify_one();
}

void finish_track(BlockPipeline& p)
{
    std::unique_lock<std::mutex> guard(p.lock);
    while (p.added < p.submitted)
        add_oldest(p, guard);
}

}  // namespace tonarium
