// The cue sheet reader on sheets written here: the encodings and line
// endings rippers leave, and every shape it must refuse with a reason
// rather than misplace a track; then the tracks' spans in an image, and a
// FLAC CUESHEET block laid out byte by byte.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "scan/cue_sheet.h"

namespace tonarium::test {
namespace {

// Feeds cue sheets as raw bytes to parse_cue_sheet, then hands the parsed sheet and an image's
// length to image_spans, which turns index times into sample ranges. FLAC CUESHEET blocks take a
// separate path, through flac_cuesheet_spans. Times in a sheet are mm:ss:ff with 75 frames a
// second, so at 44100 Hz one frame is 588 samples. This sheet is the common base: the encoding
// cases are derived from it by replacing text, and the span tests expect its numbers.
const char* const plain_sheet =
    "PERFORMER \"Band\"\n"
    "TITLE \"Album\"\n"
    "FILE \"album.wav\" WAVE\n"
    "  TRACK 01 AUDIO\n"
    "    TITLE \"One\"\n"
    "    INDEX 01 00:00:00\n"
    "  TRACK 02 AUDIO\n"
    "    TITLE \"Two\"\n"
    "    PERFORMER \"Guest\"\n"
    "    INDEX 00 00:02:00\n"
    "    INDEX 01 00:03:00\n";

// A refusal is recorded as a test failure and an empty sheet returned, since a function with a
// result cannot use ASSERT. Callers therefore check the number of tracks before they index into
// them.
CueSheet parsed(const std::string& bytes)
{
    auto result = parse_cue_sheet(bytes);
    if (!result)
        ADD_FAILURE() << result.error().reason;
    return result ? *result : CueSheet{};
}

std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text. Turning LF into CRLF would otherwise find the
    // same LF again and never end. `from` must not be empty, for the same reason.
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST(CueSheet, EncodingsAndLineEndingsReadAlike)
{
    std::string utf16 = "\xFF\xFE";
    // Little-endian UTF-16 of an ASCII character is its byte and then a zero; this shortcut holds
    // for ASCII only.
    for (char c : std::string(plain_sheet))
        utf16 += std::string{c, '\0'};
    struct Case {
        const char* what;
        std::string bytes;
        std::string note;
    };
    const std::vector<Case> cases{
        {"LF", plain_sheet, ""},
        {"CRLF and a BOM", "\xEF\xBB\xBF" + replaced(plain_sheet, "\n", "\r\n"), ""},
        {"CR alone", replaced(plain_sheet, "\n", "\r"), ""},
        {"lower-case keywords and tabs",
         replaced(replaced(plain_sheet, "TRACK", "track"), "  ", "\t"), ""},
        {"UTF-16 with its BOM", utf16, "cue sheet read as UTF-16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CueSheet sheet = parsed(c.bytes);
        ASSERT_EQ(sheet.tracks.size(), 2u);
        EXPECT_EQ(sheet.title, "Album");
        EXPECT_EQ(sheet.files, std::vector<std::string>{"album.wav"});
        EXPECT_EQ(sheet.tracks[1].title, "Two");
        EXPECT_EQ(sheet.tracks[1].performer, "Guest");
        // The parser keeps times in CD frames: 00:02:00 is 150 and 00:03:00 is 225.
        EXPECT_EQ(sheet.tracks[1].index00, 2u * 75u);
        EXPECT_EQ(sheet.tracks[1].index01, 3u * 75u);
        EXPECT_EQ(sheet.encoding_note, c.note);
    }
    // Latin-1, as old Windows rippers wrote it: read as such and said so.
    const CueSheet latin = parsed(replaced(plain_sheet, "\"One\"", "\"Caf\xE9\""));
    ASSERT_EQ(latin.tracks.size(), 2u);
    // A lone E9 byte followed by a quote is not valid UTF-8. Read as Latin-1 it is U+00E9, which
    // the sheet then holds as the UTF-8 bytes C3 A9.
    EXPECT_EQ(latin.tracks[0].title, "Caf\xC3\xA9");
    EXPECT_EQ(latin.encoding_note, "cue sheet is not UTF-8: read as Latin-1");
}

TEST(CueSheet, WhatCannotPlaceATrackIsRefusedWithAReason)
{
    // Leaves track 01 open, so that a case needs to add only the INDEX lines it is about.
    const std::string head = "FILE \"a.flac\" WAVE\n  TRACK 01 AUDIO\n";
    std::string million;
    // 39 bytes a round make 3.9 million, well over 1 MiB. The sheet also lacks a FILE line, so the
    // expected reason shows that size is checked before content.
    for (int i = 0; i < 100000; ++i)
        million += "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    std::string hundred = "FILE \"a.flac\" WAVE\n";
    // Tracks 1 to 99 are in order and valid; only the hundredth is refused.
    for (int i = 1; i <= 100; ++i)
        hundred +=
            "TRACK " + std::to_string(i) + " AUDIO\nINDEX 01 " + std::to_string(i) + ":00:00\n";
    // Seconds end at 59 and frames at 74, hence 61 and 75 as the bad values. The sheet with a zero
    // byte gives its length, 16, because a plain literal would end at that byte.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", "the cue sheet holds no audio track"},
        {"REM nothing here\n", "the cue sheet holds no audio track"},
        {head, "track 01 has no INDEX 01"},
        {head + "INDEX 01 00:61:00\n",
         "track 01 has an INDEX line that is not \"INDEX nn mm:ss:ff\""},
        {head + "INDEX 01 00:00:75\n",
         "track 01 has an INDEX line that is not \"INDEX nn mm:ss:ff\""},
        {head + "INDEX 01 00:00\n", "track 01 has an INDEX line that is not \"INDEX nn mm:ss:ff\""},
        {head + "INDEX 01 00:01:00\nINDEX 00 00:00:00\n",
         "track 01 has its INDEX 00 after its INDEX 01"},
        {head + "INDEX 00 00:05:00\nINDEX 01 00:01:00\n",
         "track 01 has its INDEX 01 before its INDEX 00"},
        {head + "INDEX 02 00:05:00\n", "track 01 has INDEX 02 before its INDEX 01"},
        {head + "INDEX 01 00:00:00\nINDEX 01 00:01:00\n", "track 01 has two INDEX 01 lines"},
        {head + "INDEX 01 00:00:00\nTRACK 01 AUDIO\nINDEX 01 00:02:00\n",
         "track 01 follows track 01"},
        {"TRACK 01 AUDIO\nINDEX 01 00:00:00\n", "track 01 comes before any FILE line"},
        {"FILE \"a\" WAVE\nTRACK 100 AUDIO\n", "a TRACK line without a track number from 1 to 99"},
        {"INDEX 01 00:00:00\n", "an INDEX line before any TRACK"},
        {"FILE\n", "a FILE line names no file"},
        {std::string("FILE \"a\0b\" WAVE\n", 16), "the cue sheet is not text"},
        {hundred, "a TRACK line without a track number from 1 to 99"},
        {million, "the cue sheet is larger than 1 MiB"},
    };
    for (const auto& [bytes, reason] : cases) {
        // The oversized sheet would otherwise put megabytes into the trace.
        SCOPED_TRACE(bytes.substr(0, 80));
        const auto result = parse_cue_sheet(bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, FailureKind::bad_input);
        EXPECT_EQ(result.error().reason, reason);
    }
    // What changes no track's place is passed over: remarks, flags, a data
    // track with its own indexes, the later indexes of a track.
    const CueSheet sheet = parsed(
        "REM GENRE Rock\nCATALOG 0000000000000\nFILE \"a.bin\" BINARY\n"
        "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\nFILE a.flac WAVE\n"
        "TRACK 02 AUDIO\nFLAGS DCP\nISRC XX0000000000\nINDEX 01 00:00:00\nINDEX 02 00:01:00\n"
        "TRACK 03 AUDIO\nINDEX 01 00:04:00\n");
    ASSERT_EQ(sheet.tracks.size(), 2u);
    // The data track is left out, but the audio track keeps the number the sheet gives it.
    EXPECT_EQ(sheet.tracks[0].number, 2);
    EXPECT_EQ(sheet.tracks[0].file, "a.flac") << "an unquoted name";
}

// The three fields the tests compare, with start and length in samples per channel.
struct Span {
    int number;
    std::uint64_t start;
    std::uint64_t length;
};

// Without `failure` a refusal fails the test; with it the reason is stored there for the caller to
// check. Either way the list comes back empty. The sheet itself must parse, so only image_spans
// may refuse it.
std::vector<Span> spans_of(const std::string& sheet, const std::string& image, std::uint64_t frames,
                           std::string* failure = nullptr)
{
    auto spans = image_spans(parsed(sheet), image, frames, 44100);
    if (!spans) {
        if (failure != nullptr)
            *failure = spans.error().reason;
        else
            ADD_FAILURE() << spans.error().reason;
        return {};
    }
    std::vector<Span> out;
    for (const ImageSpan& s : *spans)
        out.push_back({s.number, s.start, s.length});
    return out;
}

// Comparing vectors of Span in EXPECT_EQ needs this.
bool operator==(const Span& a, const Span& b)
{
    return a.number == b.number && a.start == b.start && a.length == b.length;
}

void PrintTo(const Span& s, std::ostream* out)
{
    *out << "{" << s.number << ", " << s.start << ", " << s.length << "}";
}

TEST(CueSheet, TracksLieInTheImageAsRippersMeanThem)
{
    // 588 samples a CD frame; track 2's pregap (INDEX 00) is track 2's.
    const std::vector<Span> plain = spans_of(plain_sheet, "album.flac", 44100 * 10);
    // The sheet says album.wav and the image is album.flac, so the extension need not match. The
    // last track runs to the image's end: 10 s less 2 s.
    EXPECT_EQ(plain, (std::vector<Span>{{1, 0, 2 * 44100}, {2, 2 * 44100, 8 * 44100}}));

    // Audio before track 1's INDEX 01 is track 0.
    const std::string hidden =
        "FILE \"a.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 00 00:00:00\n"
        "INDEX 01 00:01:30\nTRACK 02 AUDIO\nINDEX 01 00:03:00\n";
    // 00:01:30 is 105 frames, and 105 times 588 is 61740. Track 2 starts at 3 s, 132300, which
    // leaves 70560 for track 1 and 88200 up to the end at 220500.
    EXPECT_EQ(spans_of(hidden, "a.flac", 44100 * 5),
              (std::vector<Span>{{0, 0, 61740}, {1, 61740, 70560}, {2, 132300, 88200}}));

    // A sheet of several files: only those of the image named.
    const std::string two_files =
        "FILE \"disc\\a.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
        "TRACK 02 AUDIO\nINDEX 01 00:01:00\n"
        "FILE \"b.flac\" WAVE\nTRACK 03 AUDIO\nINDEX 01 00:00:00\n";
    // The folder before the backslash plays no part in the match.
    EXPECT_EQ(spans_of(two_files, "a.flac", 44100 * 3),
              (std::vector<Span>{{1, 0, 44100}, {2, 44100, 88200}}));

    // The first two sheets name their only file a, yet are applied to c.flac and fail on their
    // times alone. With two files named, one has to match. Order between tracks is checked here,
    // not in the parser, which accepts the second sheet.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"FILE a WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\nINDEX 01 00:09:00\n",
         "track 02 starts at 9.00 s, at or past the image's end at 5.00 s"},
        {"FILE a WAVE\nTRACK 01 AUDIO\nINDEX 01 00:02:00\nTRACK 02 AUDIO\nINDEX 00 00:01:00\n"
         "INDEX 01 00:03:00\n",
         "track 02 starts before track 01 does"},
        {two_files, "the cue sheet gives no audio track for this image"},
    };
    for (const auto& [sheet, reason] : refused) {
        std::string failure;
        EXPECT_TRUE(spans_of(sheet, "c.flac", 44100 * 5, &failure).empty());
        EXPECT_EQ(failure, reason);
    }
    std::string failure;
    // A length of 0 means unknown, not an empty image.
    spans_of(plain_sheet, "album.flac", 0, &failure);
    EXPECT_EQ(failure, "the image's length is unknown");
}

// A CUESHEET block's body: catalogue, lead-in, flags, reserved, the tracks.
std::string cuesheet_block(
    const std::vector<std::pair<int, std::vector<std::pair<int, std::uint64_t>>>>& tracks,
    const std::vector<std::uint64_t>& offsets)
{
    // 128 bytes of catalogue number, 8 of lead-in and 259 of flags and reserved space.
    std::string body(128 + 8 + 259, '\0');
    body += static_cast<char>(tracks.size());
    // offsets[t] belongs to tracks[t], so both lists need the same length.
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        // Most significant byte first, as FLAC stores its integers.
        for (int shift = 56; shift >= 0; shift -= 8)
            body += static_cast<char>((offsets[t] >> shift) & 0xFF);
        body += static_cast<char>(tracks[t].first);
        // ISRC, flags and reserved bytes, all left zero.
        body += std::string(12 + 1 + 13, '\0');
        body += static_cast<char>(tracks[t].second.size());
        // Index offsets count from the start of their track, not of the image.
        for (const auto& [number, offset] : tracks[t].second) {
            for (int shift = 56; shift >= 0; shift -= 8)
                body += static_cast<char>((offset >> shift) & 0xFF);
            body += static_cast<char>(number);
            body += std::string(3, '\0');
        }
    }
    return body;
}

// A cue of a file per track, in the two ways rippers keep pregaps: left at
// the end of the previous file (track 02's INDEX 00 under 01.wav's FILE
// line) or at the start of the track's own (track 03's).
TEST(CueSheet, ATrackIsInTheFileOfItsIndexOne)
{
    const CueSheet sheet = parsed(
        "FILE \"01.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    INDEX 00 03:58:10\n"
        "FILE \"02.wav\" WAVE\n    INDEX 01 00:00:00\n"
        "FILE \"03.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 00 00:00:00\n    INDEX 01 00:02:00\n");
    ASSERT_EQ(sheet.tracks.size(), 3u);
    EXPECT_EQ(sheet.files, (std::vector<std::string>{"01.wav", "02.wav", "03.wav"}));
    EXPECT_EQ(sheet.tracks[1].file, "02.wav");
    // Kept, 03:58:10 would be measured in another file than INDEX 01 and would seem to come after
    // it.
    EXPECT_FALSE(sheet.tracks[1].index00) << "the gap is the previous file's";
    EXPECT_EQ(sheet.tracks[1].index01, 0u);
    EXPECT_EQ(sheet.tracks[2].file, "03.wav");
    // Present with the value 0, unlike the absent one above.
    EXPECT_EQ(sheet.tracks[2].index00, 0u);
    EXPECT_EQ(sheet.tracks[2].index01, 2u * 75u);
}

TEST(CueSheet, AFlacCuesheetBlockGivesTheSameSpans)
{
    // Track 2 begins at 44100 with its index 01 at 588 past that, 44688. Number 170 is the
    // lead-out, which marks the end at 88200 and has no index.
    const std::string body =
        cuesheet_block({{1, {{1, 0}}}, {2, {{0, 0}, {1, 588}}}, {170, {}}}, {0, 44100, 88200});
    auto spans = flac_cuesheet_spans(body, 88200, 44100);
    ASSERT_TRUE(spans) << spans.error().reason;
    const std::vector<ImageSpan>& list = *spans;
    // The lead-out is no track.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].length, 44100u) << "track 2's index 00 starts it";
    EXPECT_EQ(list[1].start, 44100u);
    // Every cut of the block is refused, never read past.
    for (std::size_t size = 0; size < body.size(); ++size) {
        auto cut = flac_cuesheet_spans(body.substr(0, size), 88200, 44100);
        EXPECT_FALSE(cut) << size;
    }
    // 40000 samples are 0.91 s, while track 2 starts at 44100, 1.00 s.
    auto past = flac_cuesheet_spans(body, 40000, 44100);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().reason,
              "track 02 starts at 1.00 s, at or past the image's end at 0.91 s");
}

}  // namespace
}  // namespace tonarium::test
