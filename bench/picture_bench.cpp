// Cost of the scanner's pictures for a five-minute 44.1 kHz stereo track:
// the spectrogram built while the track is decoded, the track picture drawn
// and written, and the album sheet of twelve such tracks. The analysis of the
// same track at -m0 is the yardstick: the pictures should cost no more.
//
// x_realtime is the track's length over the CPU time; png_bytes the size of
// the file written.

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/album_sheet.h"
#include "picture/spectrogram_builder.h"
#include "picture/track_picture.h"
#include "signals.h"

namespace tonarium::bench {
namespace {

constexpr std::uint32_t rate = 44100;
constexpr double track_seconds = 300.0;
constexpr std::size_t decoder_chunk = 4608;  // frames: four MP3 frames, a typical packet run

double thread_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Thirty seconds of music-like stereo, played ten times over: the
// spectrogram's cost does not depend on what the samples are.
const std::vector<std::int16_t>& passage()
{
    static const std::vector<std::int16_t> samples =
        music_like(2, 30 * static_cast<int>(rate), rate);
    return samples;
}

Spectrogram five_minutes()
{
    auto made = make_spectrogram_builder(rate, 2);
    SpectrogramBuilder& b = *made;
    const std::vector<std::int16_t>& samples = passage();
    const std::size_t frames = samples.size() / 2;
    for (int pass = 0; pass < 10; ++pass)
        for (std::size_t done = 0; done < frames; done += decoder_chunk)
            add_frames(b, samples.data() + 2 * done, std::min(decoder_chunk, frames - done));
    return finish_spectrogram(b);
}

PictureLabels labels()
{
    PictureLabels l;
    l.name = "01 A Track With A Fairly Long Name.flac";
    l.verdict = Verdict::mpeg;
    l.percent = 94;
    l.codec = "flac";
    l.bits = 16;
    l.detect_mode = 8;
    l.max_probable_boundary_freq = 16021.0;
    l.hi_boundary_freq = 15890.5;
    l.hi_cut_freq = 16410.2;
    return l;
}

std::string output_path(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

template <class Body>
void timed(benchmark::State& state, Body body)
{
    passage();
    const double start = thread_seconds();
    for (auto _ : state)
        body();
    const double per_iteration =
        (thread_seconds() - start) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["x_realtime"] = track_seconds / per_iteration;
}

void spectrogram(benchmark::State& state)
{
    timed(state, [] { benchmark::DoNotOptimize(five_minutes().level_db.data()); });
}

void track_picture(benchmark::State& state)
{
    const Spectrogram s = five_minutes();
    const std::string path = output_path("tonarium_bench_track.png");
    const double start = thread_seconds();
    for (auto _ : state)
        if (const auto drawn = write_track_picture(path, s, labels()); !drawn)
            state.SkipWithError(drawn.error().reason.c_str());
    state.counters["ms"] =
        1000.0 * (thread_seconds() - start) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["png_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

// Everything a checked track costs: spectrogram, its picture, its thumbnail.
void whole_track(benchmark::State& state)
{
    const std::string path = output_path("tonarium_bench_whole.png");
    timed(state, [&] {
        const Spectrogram s = five_minutes();
        if (const auto drawn = write_track_picture(path, s, labels()); !drawn)
            state.SkipWithError(drawn.error().reason.c_str());
        benchmark::DoNotOptimize(
            shrink_spectrogram(s, sheet_thumbnail_shape.columns, sheet_thumbnail_shape.rows)
                .level_db.data());
    });
    std::filesystem::remove(path);
}

void album_sheet(benchmark::State& state)
{
    const Spectrogram thumbnail = shrink_spectrogram(five_minutes(), sheet_thumbnail_shape.columns,
                                                     sheet_thumbnail_shape.rows);
    std::vector<SheetTrack> tracks(12, SheetTrack{labels(), thumbnail});
    tracks[3].labels.verdict = Verdict::cdda;
    const std::string path = output_path("tonarium_bench_album.png");
    const double start = thread_seconds();
    for (auto _ : state)
        if (const auto drawn = write_album_sheet(path, "Some Artist - Some Album", tracks); !drawn)
            state.SkipWithError(drawn.error().reason.c_str());
    state.counters["ms"] =
        1000.0 * (thread_seconds() - start) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["png_bytes"] = static_cast<double>(std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

BENCHMARK(spectrogram)->Unit(benchmark::kMillisecond);
BENCHMARK(track_picture)->Unit(benchmark::kMillisecond);
BENCHMARK(whole_track)->Unit(benchmark::kMillisecond);
BENCHMARK(album_sheet)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonarium::bench

BENCHMARK_MAIN();
