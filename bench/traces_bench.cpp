// Cost of the trace detector on a whole track against the spectral analysis
// of the same track at -m0 (every block analysed, then the evaluation), for
// lengths from 20 s to 5 minutes: the trace search is meant to cost at most
// a quarter of that analysis. The ratio per length is printed at the end
// (CPU time of this thread, steadier than wall time on a shared machine).
//
// The tracks are music_like (chords over hiss): audio without a grid, which
// is what a collection of CDs mostly holds and the search's dearest case,
// since it reads every stretch it may before giving up.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "analysis/block_analysis.h"
#include "decision/evaluate_track.h"
#include "engine/analysis_context.h"
#include "signals.h"
#include "traces/layer2_grid.h"
#include "traces/trace_detector.h"

namespace {

constexpr int rate = 44100;
constexpr int lengths[] = {20, 30, 60, 120, 300};

double thread_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

const std::vector<std::int16_t>& track(int seconds)
{
    static std::map<int, std::vector<std::int16_t>> made;
    auto found = made.find(seconds);
    if (found == made.end())
        found = made.emplace(seconds, tonarium::bench::music_like(2, seconds * rate, rate)).first;
    return found->second;
}

// CPU seconds per run, by track length.
std::map<int, double> traces_seconds;
std::map<int, double> analysis_seconds;

template <class Body>
double timed_loop(benchmark::State& state, Body body)
{
    const double start = thread_seconds();
    for (auto _ : state)
        body();
    return (thread_seconds() - start) /
           static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

const tonarium::TraceResources& trace_tools()
{
    static const tonarium::TraceResources tools = tonarium::prepare_trace_detector();
    return tools;
}

void BM_TracesWholeTrack(benchmark::State& state)
{
    const tonarium::TraceResources& tools = trace_tools();
    const int seconds = static_cast<int>(state.range(0));
    const auto& samples = track(seconds);
    const std::size_t frames = samples.size() / 2;
    traces_seconds[seconds] = timed_loop(state, [&] {
        auto detector = tonarium::make_trace_detector(2, frames);
        for (std::size_t at = 0; at < frames; at += 4608)
            tonarium::feed_traces(detector, samples.data() + 2 * at,
                                  std::min<std::size_t>(4608, frames - at));
        const tonarium::TraceReport report = tonarium::finish_traces(tools, detector);
        benchmark::DoNotOptimize(report.score);
    });
    state.SetLabel(std::to_string(seconds) + " s stereo");
}

// What tonarium -m0 does with the decoded samples of the same track.
void BM_AnalysisM0(benchmark::State& state)
{
    const int seconds = static_cast<int>(state.range(0));
    const auto& samples = track(seconds);
    auto context = std::make_unique<tonarium::AnalysisContext>();
    constexpr std::size_t block = tonarium::block_length;
    analysis_seconds[seconds] = timed_loop(state, [&] {
        tonarium::init_set_scores(context->set);
        tonarium::reset_track(context->track);
        for (std::size_t at = 0; at + block <= samples.size(); at += block)
            tonarium::analyse_block(context->block, context->track, samples.data() + at, block,
                                    rate, 2);
        tonarium::TrackResult result{};
        tonarium::evaluate_track(context->track, context->evaluation, context->set, result);
        benchmark::DoNotOptimize(result.verdict);
    });
    state.SetLabel(std::to_string(seconds) + " s stereo");
}

// The tap alone: what every decoded chunk costs while the track plays.
void BM_TracesFeedOnly(benchmark::State& state)
{
    const auto& samples = track(300);
    const std::size_t frames = samples.size() / 2;
    for (auto _ : state) {
        auto detector = tonarium::make_trace_detector(2, frames);
        for (std::size_t at = 0; at < frames; at += 4608)
            tonarium::feed_traces(detector, samples.data() + 2 * at,
                                  std::min<std::size_t>(4608, frames - at));
        benchmark::DoNotOptimize(detector.excerpts.data());
    }
}

// Each grid's search alone on the kept excerpts of a 30 s track (the
// signals made once, outside the loop): where a track's search time goes.
// The first four in GridKind's order.
enum class Grid { aac_sine, aac_kbd, mp3, vorbis, layer2 };
static_assert(static_cast<int>(Grid::vorbis) == static_cast<int>(tonarium::GridKind::vorbis));

void BM_SearchOneGrid(benchmark::State& state)
{
    const tonarium::TraceResources& tools = trace_tools();
    const auto& samples = track(30);
    const std::size_t frames = samples.size() / 2;
    auto detector = tonarium::make_trace_detector(2, frames);
    tonarium::feed_traces(detector, samples.data(), frames);
    const std::vector<tonarium::ExcerptSignals> signals = tonarium::trace_signals(detector);
    const auto grid = static_cast<Grid>(state.range(0));
    for (auto _ : state) {
        const tonarium::GridResult r =
            grid == Grid::layer2
                ? tonarium::search_layer2_grid(tools, signals)
                : tonarium::search_grid(tools, signals, static_cast<tonarium::GridKind>(grid));
        benchmark::DoNotOptimize(r.score);
    }
    constexpr const char* names[] = {"aac sine", "aac kbd", "mp3", "vorbis", "layer II"};
    state.SetLabel(names[state.range(0)]);
}

}  // namespace

int main(int argc, char** argv)
{
    for (const int seconds : lengths) {
        benchmark::RegisterBenchmark("traces_whole_track", BM_TracesWholeTrack)
            ->Arg(seconds)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("analysis_m0", BM_AnalysisM0)
            ->Arg(seconds)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("traces_feed_only", BM_TracesFeedOnly)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("traces_one_grid_30s", BM_SearchOneGrid)
        ->DenseRange(0, 4)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const int seconds : lengths) {
        if (!traces_seconds.count(seconds) || !analysis_seconds.count(seconds))
            continue;
        const double ratio = traces_seconds[seconds] / analysis_seconds[seconds];
        std::printf(
            "%4d s: traces %7.1f ms, analysis at -m0 %7.1f ms, traces / analysis %.2f (target "
            "0.25): %s\n",
            seconds, 1e3 * traces_seconds[seconds], 1e3 * analysis_seconds[seconds], ratio,
            ratio <= 0.25 ? "met" : "not met");
    }
    return 0;
}
