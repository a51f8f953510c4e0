// Speed of the analysis hot path, with FFTW's 8192-point transforms in double
// precision as the yardstick: the Hartley transform should be no slower than
// FFTW's own discrete Hartley transform (FFTW_DHT) of the same length.
//
// Every transform benchmark first restores its 8192 input values, so all three
// do the same memory traffic besides the transform itself.
//
// The transform, the spectrum and the block analysis also run once per vector
// path the machine supports (hartley_transform/scalar, .../sse2, .../avx2); the
// names without a path take the default one, the best the machine has or the
// one TONARIUM_SIMD names.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "analysis/block_analysis.h"
#include "analysis/hartley_transform.h"
#include "analysis/real_spectrum.h"
#include "decision/evaluate_track.h"
#include "dsp/simd_path.h"
#include "engine/analysis_context.h"
#include "signals.h"

namespace tonarium::bench {
namespace {

constexpr int n = block_length;
constexpr double sample_rate = 44100.0;

// CPU time of this thread: steadier than wall time on a shared machine.
double thread_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// CPU seconds per iteration of the last run of each transform benchmark.
double fftw_dht_seconds = 0.0;
double hartley_seconds = 0.0;

// Runs a benchmark on one vector path, or on the default one, and puts the
// default back afterwards.
class OnPath {
public:
    explicit OnPath(std::optional<SimdPath> path) : before_(simd_path())
    {
        if (path)
            set_simd_path(*path);
    }
    ~OnPath() { set_simd_path(before_); }
    OnPath(const OnPath&) = delete;
    OnPath& operator=(const OnPath&) = delete;

private:
    SimdPath before_;
};

// Runs body once per iteration and returns the CPU seconds per iteration.
template <class Body>
double timed_loop(benchmark::State& state, Body body)
{
    const double start = thread_seconds();
    for (auto _ : state)
        body();
    return (thread_seconds() - start) /
           static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// One channel of music, conditioned as the block analysis does it: the
// transform sees the normalised first differences.
const std::vector<double>& transform_input()
{
    static const std::vector<double> input = [] {
        const std::vector<std::int16_t> mono = music_like(1, n, sample_rate);
        auto context = std::make_unique<AnalysisContext>();
        const int count = extract_channel(mono.data(), n, 1, context->block.channel_samples.data());
        condition_channel(context->block.channel_samples.data(), context->block.spectrum.data(),
                          count);
        std::vector<double> x(n);
        for (std::size_t t = 0; t < x.size(); ++t)
            x[t] = context->block.spectrum[t].re;
        return x;
    }();
    return input;
}

struct FftwPlans {
    double* dht_values;
    double* r2c_in;
    fftw_complex* r2c_out;
    fftw_plan dht;  // in place, as our transform runs
    fftw_plan r2c;
};

// Planned once with FFTW_MEASURE, which times candidate algorithms on this machine.
const FftwPlans& fftw_plans()
{
    static const FftwPlans plans = [] {
        FftwPlans p{};
        p.dht_values = fftw_alloc_real(n);
        p.r2c_in = fftw_alloc_real(n);
        p.r2c_out = fftw_alloc_complex(n / 2 + 1);
        p.dht = fftw_plan_r2r_1d(n, p.dht_values, p.dht_values, FFTW_DHT, FFTW_MEASURE);
        p.r2c = fftw_plan_dft_r2c_1d(n, p.r2c_in, p.r2c_out, FFTW_MEASURE);
        return p;
    }();
    return plans;
}

void fftw_dht(benchmark::State& state)
{
    const FftwPlans& p = fftw_plans();
    const std::vector<double>& x = transform_input();
    fftw_dht_seconds = timed_loop(state, [&] {
        std::memcpy(p.dht_values, x.data(), n * sizeof(double));
        fftw_execute(p.dht);
        benchmark::DoNotOptimize(p.dht_values[1]);
    });
}

void fftw_r2c(benchmark::State& state)
{
    const FftwPlans& p = fftw_plans();
    const std::vector<double>& x = transform_input();
    timed_loop(state, [&] {
        std::memcpy(p.r2c_in, x.data(), n * sizeof(double));
        fftw_execute(p.r2c);
        benchmark::DoNotOptimize(p.r2c_out[1][0]);
    });
}

void hartley(benchmark::State& state, std::optional<SimdPath> path)
{
    const OnPath on(path);
    const std::vector<double>& x = transform_input();
    alignas(16) static std::array<double, n> values;
    const double seconds = timed_loop(state, [&] {
        std::memcpy(values.data(), x.data(), n * sizeof(double));
        hartley_transform(values.data(), n);
        benchmark::DoNotOptimize(values[1]);
    });
    if (!path)
        hartley_seconds = seconds;
    if (fftw_dht_seconds > 0.0)
        state.counters["vs_fftw_dht"] = seconds / fftw_dht_seconds;
}

void spectrum(benchmark::State& state, std::optional<SimdPath> path)
{
    const OnPath on(path);
    const std::vector<double>& x = transform_input();
    auto context = std::make_unique<AnalysisContext>();
    timed_loop(state, [&] {
        for (std::size_t t = 0; t < x.size(); ++t)
            context->block.spectrum[t].re = x[t];
        real_spectrum(context->block.spectrum.data(), context->block.magnitude.data(), n);
        benchmark::DoNotOptimize(context->block.magnitude[1]);
    });
}

enum class Content { music, noise, lowpass_16k };

std::vector<std::int16_t> stereo(Content content, int frames)
{
    switch (content) {
    case Content::music:
        return music_like(2, frames, sample_rate);
    case Content::noise:
        return white_noise(2, frames, 10000.0);
    case Content::lowpass_16k:
        return lowpassed_noise(2, frames, 20000.0, 16000.0, sample_rate);
    }
    return {};
}

// One stereo block of 4096 frames, analysed again and again into the same
// track accumulators, as the reader feeds it at -m0.
void block(benchmark::State& state, Content content, std::optional<SimdPath> path)
{
    const OnPath on(path);
    const std::vector<std::int16_t> samples = stereo(content, n / 2);
    auto context = std::make_unique<AnalysisContext>();
    init_set_scores(context->set);
    reset_track(context->track);
    const std::size_t allocations_before = allocation_count();
    const double seconds = timed_loop(
        state, [&] { analyse_block(context->block, context->track, samples.data(), n, 44100, 2); });
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocation_count() - allocations_before),
                           benchmark::Counter::kAvgIterations);
    // Seconds of audio analysed per CPU second: the real-time factor at -m0.
    state.counters["x_real_time"] = (n / 2) / sample_rate / seconds;
}

// The evaluation of a 20-second track of music analysed at -m0. It turns the
// log-spectrum sums into means in place and updates the set scores, so both
// are put back before every call.
void evaluation(benchmark::State& state)
{
    auto context = std::make_unique<AnalysisContext>();
    init_set_scores(context->set);
    reset_track(context->track);
    const std::vector<std::int16_t> track = music_like(2, 20 * 44100, sample_rate);
    for (std::size_t at = 0; at + n <= track.size(); at += n)
        analyse_block(context->block, context->track, track.data() + at, n, 44100, 2);
    const auto sums = context->track.log_spectrum_sum;
    const auto sq_sums = context->track.log_spectrum_sq_sum;
    TrackResult result{};
    const std::size_t allocations_before = allocation_count();
    timed_loop(state, [&] {
        context->track.log_spectrum_sum = sums;
        context->track.log_spectrum_sq_sum = sq_sums;
        init_set_scores(context->set);
        evaluate_track(context->track, context->evaluation, context->set, result);
        benchmark::DoNotOptimize(result.verdict);
    });
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocation_count() - allocations_before),
                           benchmark::Counter::kAvgIterations);
}

}  // namespace
}  // namespace tonarium::bench

int main(int argc, char** argv)
{
    using namespace tonarium::bench;
    benchmark::RegisterBenchmark("fftw_dht", fftw_dht);
    benchmark::RegisterBenchmark("fftw_r2c", fftw_r2c);
    using tonarium::SimdPath;
    const std::optional<SimdPath> default_path;
    benchmark::RegisterBenchmark("hartley_transform", hartley, default_path);
    benchmark::RegisterBenchmark("real_spectrum", spectrum, default_path);
    benchmark::RegisterBenchmark("analyse_block/music", block, Content::music, default_path);
    benchmark::RegisterBenchmark("analyse_block/noise", block, Content::noise, default_path);
    benchmark::RegisterBenchmark("analyse_block/lowpass_16k", block, Content::lowpass_16k,
                                 default_path);
    for (const SimdPath path : {SimdPath::scalar, SimdPath::sse2, SimdPath::avx2}) {
        if (path > tonarium::best_simd_path())
            break;
        const std::string name = tonarium::simd_path_name(path);
        const std::optional<SimdPath> on(path);
        benchmark::RegisterBenchmark(("hartley_transform/" + name).c_str(), hartley, on);
        benchmark::RegisterBenchmark(("real_spectrum/" + name).c_str(), spectrum, on);
        benchmark::RegisterBenchmark(("analyse_block/music/" + name).c_str(), block, Content::music,
                                     on);
    }
    benchmark::RegisterBenchmark("evaluate_track", evaluation);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (hartley_seconds > 0.0 && fftw_dht_seconds > 0.0)
        std::printf(
            "hartley_transform / fftw_dht (CPU time per 8192-point transform, this run): %.3f\n",
            hartley_seconds / fftw_dht_seconds);
    return 0;
}
