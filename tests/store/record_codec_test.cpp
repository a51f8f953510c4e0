// A record read back from the store must print exactly as it did when it was
// made, whatever it holds; and bytes that are not a whole record of this
// layout must come back as "stale", never as a wrong record or a crash.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan/csv_format.h"
#include "scan/json_format.h"
#include "scan/record_codec.h"
#include "scan/record_version.h"
#include "scan/text_format.h"

namespace tonarium {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();
// A not-a-number with its sign set and a payload of its own.
const double odd_nan = std::bit_cast<double>(std::uint64_t{0xfff4000000000123});

// Every optional member set, non-finite numbers wherever a double may hold
// one, and names that are not UTF-8.
TrackRecord full_record()
{
    TrackRecord t;
    t.path = "M\xff/Caf\xe9/01 \"a\",b\n.flac";
    t.album = "M\xff/Caf\xe9";
    t.name = "01 \"a\",b\\n";
    t.verdict = Verdict::mpeg;
    t.percent = 94;
    t.measurements = Measurements{0.1, 1e-300, 5e-324, 1.7976931348623157e308, 16100.0, -0.0,
                                  inf, nan};
    t.source = SourceSummary{"flac", 44100, 2, 24, 2.9721541950113378};
    t.notes = {"read 0.25 of 1.00 seconds; decoder error: x", "sample rate \xfe"};
    t.error = "";
    t.complete = false;
    t.evidence = SetEvidence{3.5e-310, odd_nan};
    t.picture = "pictures/M\xff/01.flac.png";
    t.traces = TraceReport{TraceGrid{TraceCodec::aac, 1023, AacWindow::kbd},
                           -inf, 8.0, true, 0.25, nan, BitrateClass::high};
    t.md5 = Md5Check{"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100",
                     false};
    t.lossy_mode = "wavpack hybrid (lossy) without its correction file";
    t.hires = HiresFindings{24, 16, 96000, 22050.25, 44100, -nan};
    t.claim = LossyClaim{"mp3", 320.0, 16000.0, 128};
    t.content = ContentProfile{2.97, false, -inf, 16000.5, true};
    t.assessment = Assessment::transcode;
    t.reason = "aac, high bitrate, grid at 1023";
    t.read_problem = "read 0.25 of 1.00 seconds; decoder error: x";
    return t;
}

// The same record with each optional member unset, or set with its own
// optionals unset.
std::vector<TrackRecord> records_to_round_trip()
{
    std::vector<TrackRecord> records{TrackRecord{}, full_record()};
    TrackRecord partial = full_record();
    partial.percent.reset();
    partial.picture.reset();
    partial.traces->grid->window.reset();
    partial.content->bandwidth_hz.reset();
    partial.notes.clear();
    partial.hires->content_to_hz.reset();
    partial.hires->source_rate.reset();
    partial.hires->image_db.reset();
    partial.claim->content_to_hz.reset();
    partial.claim->source_kbps.reset();
    partial.error = "cannot open: No such file";
    records.push_back(partial);
    TrackRecord gridless = full_record();
    gridless.traces->grid.reset();
    gridless.measurements.reset();
    gridless.source.reset();
    gridless.verdict = Verdict::lossy;
    gridless.assessment = Assessment::lossy;
    records.push_back(gridless);
    TrackRecord bare = full_record();
    bare.traces.reset();
    bare.content.reset();
    bare.md5.reset();
    bare.lossy_mode.clear();
    bare.hires.reset();
    bare.claim.reset();
    bare.picture = "";
    records.push_back(bare);
    return records;
}

std::uint64_t bits(double value)
{
    return std::bit_cast<std::uint64_t>(value);
}

TEST(RecordCodec, EveryRecordReadsBackAndPrintsTheSameBytes)
{
    for (const TrackRecord& original : records_to_round_trip()) {
        SCOPED_TRACE(original.path + " / " + original.reason);
        const std::optional<TrackRecord> back = record_from_stored(stored_record(original));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(json_line(track_json(*back)), json_line(track_json(original)));
        EXPECT_EQ(csv_row(*back), csv_row(original));
        EXPECT_EQ(track_text_line(*back, true), track_text_line(original, true));
        // What no writer shows in full: the bytes of the names, every bit of
        // every double, the evidence the album conclusions are drawn from.
        EXPECT_EQ(back->path, original.path);
        EXPECT_EQ(back->album, original.album);
        EXPECT_EQ(back->name, original.name);
        EXPECT_EQ(back->notes, original.notes);
        EXPECT_EQ(back->read_problem, original.read_problem);
        EXPECT_EQ(back->picture, original.picture);
        EXPECT_EQ(back->complete, original.complete);
        EXPECT_EQ(bits(back->evidence.set_score_mpeg), bits(original.evidence.set_score_mpeg));
        EXPECT_EQ(bits(back->evidence.set_score_cdda), bits(original.evidence.set_score_cdda));
        ASSERT_EQ(back->measurements.has_value(), original.measurements.has_value());
        if (original.measurements) {
            EXPECT_EQ(bits(back->measurements->boundary_total_ratio),
                      bits(original.measurements->boundary_total_ratio));
            EXPECT_EQ(bits(back->measurements->cut_total_ratio),
                      bits(original.measurements->cut_total_ratio));
            EXPECT_EQ(bits(back->measurements->phase_nonlinearity),
                      bits(original.measurements->phase_nonlinearity));
        }
        ASSERT_EQ(back->traces.has_value(), original.traces.has_value());
        if (original.traces) {
            EXPECT_EQ(back->traces->grid.has_value(), original.traces->grid.has_value());
            if (original.traces->grid) {
                EXPECT_EQ(back->traces->grid->offset, original.traces->grid->offset);
                EXPECT_EQ(back->traces->grid->window, original.traces->grid->window);
            }
            EXPECT_EQ(bits(back->traces->reference_zero_share),
                      bits(original.traces->reference_zero_share));
        }
        ASSERT_EQ(back->content.has_value(), original.content.has_value());
        if (original.content) {
            EXPECT_EQ(back->content->bandwidth_hz, original.content->bandwidth_hz);
        }
        EXPECT_FALSE(back->cached);
        // Encoding is a function of the record alone.
        EXPECT_EQ(stored_record(*back), stored_record(original));
    }
}

using nlohmann::json;

std::string cbor_of(const json& object)
{
    const std::vector<std::uint8_t> bytes = json::to_cbor(object);
    return std::string(bytes.begin(), bytes.end());
}

json decoded(const std::string& stored)
{
    return json::from_cbor(stored);
}

TEST(RecordCodec, AnythingButAWholeRecordOfThisLayoutIsStale)
{
    const std::string good = stored_record(full_record());
    ASSERT_TRUE(record_from_stored(good).has_value());
    struct Case {
        const char* what;
        std::string stored;
    };
    auto changed = [&](auto change) {
        json object = decoded(good);
        change(object);
        return cbor_of(object);
    };
    const Case cases[] = {
        {"nothing", ""},
        {"garbage", "\x01\x02 not a record \xff\xfe"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"not an object", cbor_of(json::array({1, 2, 3}))},
        {"plain JSON text", decoded(good).dump(-1, ' ', false, json::error_handler_t::replace)},
        {"the next layout",
         changed([](json& o) { o["layout"] = record_layout_version + 1; })},
        {"a member missing", changed([](json& o) { o.erase("read_problem"); })},
        {"a nested member missing", changed([](json& o) { o["traces"].erase("score"); })},
        {"an unknown member", changed([](json& o) { o["integrity"] = true; })},
        {"an unknown nested member", changed([](json& o) { o["content"]["rms"] = 1; })},
        {"a double as a JSON number", changed([](json& o) { o["content"]["seconds"] = 2.5; })},
        {"a name as a number", changed([](json& o) { o["path"] = 7; })},
        {"a verdict out of range", changed([](json& o) { o["verdict"] = 99; })},
        {"a negative assessment", changed([](json& o) { o["assessment"] = -1; })},
        {"a codec out of range", changed([](json& o) { o["traces"]["grid"]["codec"] = 3; })},
        {"notes not a list", changed([](json& o) { o["notes"] = "one"; })},
        {"a note not text", changed([](json& o) { o["notes"] = json::array({1}); })},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(record_from_stored(c.stored).has_value()) << c.what;
}

TEST(RecordCodec, TheProducerNamesTheProgramAndEveryDetectorVersion)
{
    const std::string producer = record_producer();
    for (const char* part : {"tonarium-scan", "record ", "analysis ", "traces ", "content ",
                             "assessment ", "reading "})
        EXPECT_NE(producer.find(part), std::string::npos) << producer;
}

}  // namespace
}  // namespace tonarium
