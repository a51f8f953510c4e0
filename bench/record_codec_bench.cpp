// What the results store's codec costs per record: a typical record of a
// checked FLAC track (every finding a checked track gets, two notes) encoded
// as a scan keeps it, and decoded as a rescan of an unchanged tree reads it;
// and what its JSON line and CSV row cost to write.
#include <benchmark/benchmark.h>

#include <string>

#include "record/record_codec.h"
#include "scan/csv_format.h"
#include "scan/json_format.h"

namespace tonarium {
namespace {

TrackRecord typical_record()
{
    TrackRecord t;
    t.path = "/music/Some Artist/Some Album (2004)/07 A Song With A Longish Title.flac";
    t.album = "/music/Some Artist/Some Album (2004)";
    t.name = "07 A Song With A Longish Title";
    t.verdict = Verdict::cdda;
    t.percent = 97;
    t.measurements = Measurements{21000.0, 19500.0, 20800.0, 16000.0, 21400.0, 0.0123, 0.25, 0.5};
    t.source = SourceSummary{"flac", 44100, 2, 16, 243.5733333333};
    t.notes = {"reduced to 16 bits", "sample rate 44100 Hz"};
    t.complete = true;
    t.evidence = SetEvidence{0.0312, 0.9688};
    t.traces = TraceReport{TraceGrid{TraceCodec::mp3, 311, std::nullopt},
                           1.25,
                           8.0,
                           false,
                           0.0101,
                           0.0099,
                           BitrateClass::none};
    t.md5 = Md5Check{"00112233445566778899aabbccddeeff", "00112233445566778899aabbccddeeff", true};
    t.content = ContentProfile{243.57, false, -0.3, 21050.0, false};
    t.assessment = Assessment::genuine;
    t.reason = "cdda 97%, no traces";
    return t;
}

void encode_record(benchmark::State& state)
{
    const TrackRecord record = typical_record();
    for (auto _ : state)
        benchmark::DoNotOptimize(stored_record(record));
    state.counters["bytes"] = static_cast<double>(stored_record(record).size());
}
BENCHMARK(encode_record);

void decode_record(benchmark::State& state)
{
    const std::string stored = stored_record(typical_record());
    for (auto _ : state)
        benchmark::DoNotOptimize(record_from_stored(stored));
}
BENCHMARK(decode_record);

void json_record(benchmark::State& state)
{
    const TrackRecord record = typical_record();
    for (auto _ : state)
        benchmark::DoNotOptimize(json_line(track_json(record)));
}
BENCHMARK(json_record);

void csv_record(benchmark::State& state)
{
    const TrackRecord record = typical_record();
    for (auto _ : state)
        benchmark::DoNotOptimize(csv_row(record));
}
BENCHMARK(csv_record);

}  // namespace
}  // namespace tonarium
