// A record read back from the store must print exactly as it did when it was
// made, whatever it holds; and bytes that are not a whole record of this
// layout must come back as "stale", never as a wrong record or a crash.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "record/record_codec.h"
#include "record/record_version.h"
#include "scan/csv_format.h"
#include "scan/json_format.h"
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
    t.measurements =
        Measurements{0.1, 1e-300, 5e-324, 1.7976931348623157e308, 16100.0, -0.0, inf, nan};
    t.source = SourceSummary{"flac", 44100, 2, 24, 2.9721541950113378};
    t.notes = {"read 0.25 of 1.00 seconds; decoder error: x", "sample rate \xfe"};
    t.error = "";
    t.complete = false;
    t.evidence = SetEvidence{3.5e-310, odd_nan};
    t.picture = "pictures/M\xff/01.flac.png";
    t.traces = TraceReport{TraceGrid{TraceCodec::aac, 1023, AacWindow::kbd},
                           -inf,
                           8.0,
                           true,
                           0.25,
                           nan,
                           BitrateClass::high};
    t.md5 = Md5Check{"00112233445566778899aabbccddeeff", "ffeeddccbbaa99887766554433221100", false};
    t.lossy_mode = "wavpack hybrid (lossy) without its correction file";
    t.hires = HiresFindings{24, 16, 96000, 22050.25, 44100, -nan};
    t.claim = LossyClaim{"mp3", 320.0, 16000.0, 128};
    t.content = ContentProfile{2.97, false, -inf, 16000.5, true, true};
    t.assessment = Assessment::transcode;
    t.reason = "aac, high bitrate, grid at 1023";
    t.read_problem = "read 0.25 of 1.00 seconds; decoder error: x";
    // Beyond 32 bits: an image of many hours at a high rate.
    t.image_track =
        ImageTrack{"Album/album.cue", 3, "Th\xC3\xAFrd", "Guest", 1ull << 40, (1ull << 33) + 1};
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
    TrackRecord layer2 = full_record();
    layer2.traces->grid = TraceGrid{TraceCodec::mp2, 481, std::nullopt};
    layer2.traces->bitrate_class = BitrateClass::none;
    records.push_back(layer2);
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
        EXPECT_EQ(track_text_line(*back, {true, true}), track_text_line(original, {true, true}));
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

// The stored bytes written out by hand, as the layout says: numbers as
// varints (signed ones zigzagged), doubles as their 64 bits little-endian,
// strings as length and bytes, a presence byte before an optional.
std::string varint(std::uint64_t n)
{
    std::string out;
    for (; n >= 0x80; n >>= 7)
        out.push_back(static_cast<char>(n | 0x80));
    out.push_back(static_cast<char>(n));
    return out;
}

std::string real(double value)
{
    std::string out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<char>(bits(value) >> (8 * i)));
    return out;
}

std::string text(const std::string& s)
{
    return varint(s.size()) + s;
}

const std::string absent(1, '\0');
const std::string present(1, '\1');

// A record with nothing found, TrackRecord{}, one string of bytes per member
// in the order they are stored.
std::vector<std::string> bare_members()
{
    return {varint(record_layout_version),
            varint(static_cast<unsigned>(Assessment::error)),
            text(""),  // reason
            text(""),
            text(""),
            text(""),                                       // path, album, name
            varint(static_cast<unsigned>(Verdict::error)),  // verdict
            absent,                                         // percent
            real(1.0) + real(1.0),                          // evidence
            absent,
            absent,     // measurements, source
            present,    // complete
            varint(0),  // notes
            text(""),
            text(""),  // error, read_problem
            absent,
            absent,
            absent,
            absent,    // traces, content, picture, md5
            text(""),  // lossy_mode
            absent,
            absent,  // hires, claim
            absent,
            varint(0)};  // image_track, image_tracks
}

// The members' places in bare_members().
enum BareMember {
    layout,
    assessment,
    reason,
    path,
    album,
    name,
    verdict,
    percent,
    evidence,
    measurements,
    source,
    complete,
    notes,
    error,
    read_problem,
    traces,
    content,
    picture,
    md5,
    lossy_mode,
    hires,
    claim,
    image_track,
    image_tracks,
    member_count
};

std::string joined(const std::vector<std::string>& members)
{
    EXPECT_EQ(members.size(), member_count);
    std::string out;
    for (const std::string& m : members)
        out += m;
    return out;
}

// The bare record with one member's bytes replaced.
std::string bare_with(BareMember member, const std::string& bytes)
{
    std::vector<std::string> members = bare_members();
    members[member] = bytes;
    return joined(members);
}

// A trace report whose grid has the given codec number and offset bytes.
std::string traces_with_grid(std::uint64_t codec, const std::string& offset)
{
    return present + present + varint(codec) + offset + absent + real(1.0) + real(8.0) + present +
           real(0.5) + real(0.25) + varint(0) + varint(0);
}

TEST(RecordCodec, TheBytesAreTheLayoutVersionThenEveryMemberInOrder)
{
    const std::string bare = joined(bare_members());
    EXPECT_EQ(stored_record(TrackRecord{}), bare);
    ASSERT_TRUE(record_from_stored(bare).has_value());

    TrackRecord found;
    found.percent = -3;
    found.traces = TraceReport{TraceGrid{TraceCodec::vorbis, -2, std::nullopt},
                               1.0,
                               8.0,
                               true,
                               0.5,
                               0.25,
                               BitrateClass::none};
    found.notes = {std::string("a\0b", 3)};
    std::vector<std::string> members = bare_members();
    members[percent] = present + varint(5);
    members[traces] = traces_with_grid(static_cast<unsigned>(TraceCodec::vorbis), varint(3));
    members[notes] = varint(1) + text(std::string("a\0b", 3));
    EXPECT_EQ(stored_record(found), joined(members));
}

TEST(RecordCodec, AnythingButAWholeRecordOfThisLayoutIsStale)
{
    const std::string good = stored_record(full_record());
    ASSERT_TRUE(record_from_stored(good).has_value());
    // The crafted members that the cases below spoil, whole.
    ASSERT_TRUE(record_from_stored(bare_with(traces, traces_with_grid(1, varint(0)))));
    ASSERT_TRUE(record_from_stored(
        bare_with(content, present + real(1.0) + present + real(-inf) + absent + absent + absent)));
    ASSERT_TRUE(record_from_stored(bare_with(picture, present + text("p.png"))));
    const std::string bare = joined(bare_members());
    struct Case {
        const char* what;
        std::string stored;
    };
    const Case cases[] = {
        {"nothing", ""},
        {"garbage", "\x01\x02 not a record \xff\xfe"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"the layout version alone", varint(record_layout_version)},
        {"JSON text of the record", json_line(track_json(full_record()))},
        {"the next layout", bare_with(layout, varint(record_layout_version + 1))},
        {"the last member missing", bare.substr(0, bare.size() - 1)},
        {"a byte too many", bare + '\0'},
        {"a nested member missing", bare_with(traces, traces_with_grid(1, ""))},
        {"a length past the end", bare_with(read_problem, varint(2) + "x")},
        {"a length in a longer form than written", bare_with(path, std::string("\x80\x00", 2))},
        {"a number past 64 bits", bare_with(path, std::string(10, '\xff') + '\x01')},
        {"a verdict out of range", bare_with(verdict, varint(99))},
        {"an assessment out of range",
         bare_with(assessment, varint(static_cast<unsigned>(Assessment::genuine) + 1))},
        {"a codec out of range",
         bare_with(traces,
                   traces_with_grid(static_cast<unsigned>(TraceCodec::wma) + 1, varint(0)))},
        {"an offset past an int", bare_with(traces, traces_with_grid(1, varint(1ULL << 32)))},
        {"a bool of 2", bare_with(complete, "\x02")},
        {"a presence byte of 2", bare_with(picture, "\x02" + text("p.png"))},
        {"a presence byte of 0xff",
         bare_with(content, "\xff" + real(1.0) + present + real(-inf) + absent + absent + absent)},
        {"a huge count of notes", bare_with(notes, varint(1ULL << 40))},
        {"a count of notes past the notes there are", bare_with(notes, varint(3) + text("one"))},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(record_from_stored(c.stored).has_value()) << c.what;
}

// Whatever the bytes, the decoder stays inside them: every prefix of a
// record is stale, and with any one byte changed to any other value the
// bytes are stale or exactly the record they decode to, which is written
// back to the same bytes. Run in the sanitizer tree, this is where a read
// out of range shows.
TEST(RecordCodec, EveryCutAndEveryChangedByteIsStaleOrExactlyWhatTheBytesSay)
{
    for (const TrackRecord& original : records_to_round_trip()) {
        const std::string good = stored_record(original);
        for (std::size_t size = 0; size < good.size(); ++size)
            ASSERT_FALSE(record_from_stored(good.substr(0, size)).has_value())
                << original.reason << " / " << original.error << ": " << size << " bytes";
    }
    for (const TrackRecord& original : {TrackRecord{}, full_record()}) {
        const std::string good = stored_record(original);
        std::string changed = good;
        int read_back = 0;
        for (std::size_t at = 0; at < good.size(); ++at) {
            for (int value = 0; value < 256; ++value) {
                changed[at] = static_cast<char>(value);
                if (changed[at] == good[at])
                    continue;
                const std::optional<TrackRecord> back = record_from_stored(changed);
                if (back) {
                    ++read_back;
                    ASSERT_EQ(stored_record(*back), changed) << "byte " << at << " = " << value;
                }
            }
            changed[at] = good[at];
        }
        // A changed double or name byte still makes a record.
        EXPECT_GT(read_back, 0);
    }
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
