// The three stages of the block pipeline, measured apart so that its scaling
// can be modelled: the worker's analysis of one stereo block (the part that
// runs in parallel), the ordered step that adds a block's results to its
// track (serial), and whole tracks through pipelines of 1 to 4 threads.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "analysis/block_analysis.h"
#include "engine/block_pipeline.h"
#include "engine/track_blocks.h"
#include "signals.h"

namespace tonarium::bench {
namespace {

constexpr double sample_rate = 44100.0;

const std::vector<std::int16_t>& stereo_music(int seconds)
{
    static const std::vector<std::int16_t> samples = music_like(2, seconds * 44100, sample_rate);
    return samples;
}

// What a worker does for one stereo block: both channels' spectra and the
// last channel's votes.
void worker_block(benchmark::State& state)
{
    const std::vector<std::int16_t>& music = stereo_music(30);
    auto scratch = std::make_unique<BlockScratch>();
    std::vector<double> log_spectra(2 * half_block);
    for (auto _ : state) {
        std::int32_t zeros = 0;
        for (int ch = 0; ch < 2; ++ch)
            zeros = analyse_channel(*scratch, music.data() + ch, block_length - ch, 2,
                                    log_spectra.data() + ch * half_block);
        benchmark::DoNotOptimize(last_channel_votes(*scratch, zeros));
    }
}
BENCHMARK(worker_block)->Unit(benchmark::kMicrosecond);

// The ordered step for one stereo block: two log spectra into the sums and
// the block's votes into the histograms.
void ordered_step(benchmark::State& state)
{
    auto track = std::make_unique<TrackAccumulators>();
    reset_track(*track);
    std::vector<double> log_spectra(2 * half_block, -1.5);
    BlockVotes votes{true, 1.9, {7800, 7700, 7900, 7600}};
    for (auto _ : state) {
        add_log_spectrum(*track, log_spectra.data());
        add_log_spectrum(*track, log_spectra.data() + half_block);
        add_block_votes(*track, votes, 44100);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ordered_step)->Unit(benchmark::kMicrosecond);

// 30 seconds of stereo music through a pipeline of N threads (0: no
// pipeline, all on the calling thread), in wall time: seconds of audio per second.
void whole_track(benchmark::State& state)
{
    const std::vector<std::int16_t>& music = stereo_music(30);
    const auto threads = static_cast<unsigned>(state.range(0));
    BlockPipelinePtr pipeline = threads > 0 ? make_block_pipeline(threads) : nullptr;
    auto scratch = std::make_unique<BlockScratch>();
    auto track = std::make_unique<TrackAccumulators>();
    for (auto _ : state) {
        reset_track(*track);
        TrackBlocks blocks = begin_blocks(*scratch, *track, pipeline.get(), 44100, 2);
        for (std::size_t at = 0; at + block_length <= music.size(); at += block_length)
            add_block(blocks, music.data() + at);
        end_blocks(blocks);
        benchmark::DoNotOptimize(track->spectrum_count);
    }
    state.counters["x_real_time"] =
        benchmark::Counter(30.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(whole_track)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace tonarium::bench
