// WAV tracks as sample sources, through the block feeder: which blocks come
// out, in what order, with what contents, and what the skips leave behind,
// for files (which seek), standard input and named pipes (which read and
// discard through the block buffer); the chunk walk to the data; the name
// shown for a track; skip_bytes itself.
#include "wav/wav_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "reader_fixture.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

constexpr std::int16_t fill = -12345;     // what an earlier track left in the block buffer
constexpr std::size_t header_bytes = 44;  // RIFF header, 16-byte fmt chunk, data chunk header

// Reads the image from the given source into a buffer that holds `fill`.
WavRead read_filled(const Bytes& image, Source source, int detect_mode)
{
    BlockBuffer buffer;
    buffer.samples.fill(fill);
    return read_image(image, source, detect_mode, buffer);
}

struct FeedCase {
    const char* name;
    std::uint16_t channels;
    int frames;
    std::uint32_t sample_rate;
    int detect_mode;
    // First sample (counted from the start of the data) of each block, worked
    // out by hand: after each block of 8192 samples the reader skips
    // detect_mode * channels * 4096 samples.
    std::vector<std::size_t> offsets;
    int last_length;  // samples that the read of the last block returned
};

const FeedCase feed_cases[] = {
    {"mono, -m0", 1, 20000, 44100, 0, {0, 8192, 16384}, 3616},
    {"mono, -m0, data ends with a full block", 1, 16384, 44100, 0, {0, 8192}, 8192},
    // Skip 32768 samples: a block every 40960.
    {"mono, -m8", 1, 85000, 48000, 8, {0, 40960, 81920}, 3080},
    // Skip 163840 samples: a block every 172032.
    {"mono, -m40", 1, 350000, 22050, 40, {0, 172032, 344064}, 5936},
    {"stereo, -m0", 2, 10000, 44100, 0, {0, 8192, 16384}, 3616},
    // Skip 65536 samples: a block every 73728.
    {"stereo, -m8", 2, 75000, 44100, 8, {0, 73728, 147456}, 2544},
    {"stereo, -m8, the skip ends at the end of the data", 2, 36864, 44100, 8, {0}, 8192},
    // Skip 327680 samples: a block every 335872.
    {"stereo, -m40", 2, 337500, 96000, 40, {0, 335872, 671744}, 3256},
    // Three channels: 8192 is no multiple of 3, so the second block starts in
    // the middle of a frame (8192 = 3 * 2730 + 2).
    {"3 channels, -m0", 3, 6000, 44100, 0, {0, 8192, 16384}, 1616},
    // Skip 98304 samples: a block every 106496 = 3 * 35498 + 2.
    {"3 channels, -m8", 3, 72000, 44100, 8, {0, 106496, 212992}, 3008},
    // Skip 491520 samples: a block every 499712 = 3 * 166570 + 2.
    {"3 channels, -m40", 3, 170000, 44100, 40, {0, 499712}, 8192},
};

TEST(WavSource, BlocksAndSkipsFollowTheDetectModeAndChannelCount)
{
    for (const FeedCase& c : feed_cases) {
        const std::vector<std::int16_t> data =
            pattern(static_cast<std::size_t>(c.frames) * c.channels);
        WavLayout layout;
        layout.channels = c.channels;
        layout.sample_rate = c.sample_rate;
        const Bytes image = make_wav(layout, data);
        const auto data_bytes = static_cast<std::uint32_t>(data.size() * 2);

        for (Source source : {Source::file, Source::standard_input, Source::named_pipe}) {
            SCOPED_TRACE(std::string(c.name) + " from " + source_name(source));
            const WavRead read = read_filled(image, source, c.detect_mode);
            ASSERT_FALSE(read.error);
            EXPECT_EQ(read.status, FeedStatus::complete);
            EXPECT_EQ(read.format.channels, c.channels);
            EXPECT_EQ(read.format.sample_rate, c.sample_rate);
            EXPECT_EQ(read.format.data_size, data_bytes);
            // The stated size is the true one: the count ends on it.
            ASSERT_EQ(read.progress.size(), c.offsets.size());
            EXPECT_EQ(read.progress.back(), data_bytes);

            const std::vector<std::vector<std::int16_t>>& blocks = read.blocks;
            ASSERT_EQ(blocks.size(), c.offsets.size());
            for (std::size_t k = 0; k < blocks.size(); ++k) {
                const std::vector<std::int16_t>& block = blocks[k];
                const bool last = k + 1 == blocks.size();
                const std::size_t read_length =
                    last ? static_cast<std::size_t>(c.last_length) : block_length;
                const std::size_t offset = c.offsets[k];
                for (std::size_t j = 0; j < read_length; ++j)
                    ASSERT_EQ(block[j], data[offset + j]) << "block " << k << ", sample " << j
                                                          << " (data sample " << offset + j << ")";

                // A short block keeps what the block buffer held: on a file
                // the previous block; through reading, the first 4096 samples
                // hold the last 8192 bytes that the skip before it discarded.
                const bool skipped_by_reading =
                    source != Source::file && c.detect_mode != 0 && k > 0;
                for (std::size_t j = read_length; j < block_length; ++j) {
                    std::int16_t stale = fill;
                    if (skipped_by_reading && j < block_length / 2)
                        stale = data[offset - block_length / 2 + j];
                    else if (k > 0)
                        stale = data[c.offsets[k - 1] + j];
                    ASSERT_EQ(block[j], stale) << "block " << k << ", stale sample " << j;
                }
            }
        }
    }
}

TEST(WavSource, HandsOnTheSameBufferOfAWholeBlockEachTime)
{
    WavLayout layout;
    layout.channels = 2;
    const Bytes image = make_wav(layout, pattern(2 * 20000));
    BlockBuffer buffer;
    const WavRead read = read_image(image, Source::file, 0, buffer);
    EXPECT_EQ(read.addresses, std::vector<const std::int16_t*>(5, buffer.samples.data()));
}

TEST(WavSource, AShortFirstBlockKeepsWhatTheBufferHeldFromThePreviousTrack)
{
    WavLayout layout;
    layout.channels = 1;
    const std::vector<std::int16_t> data = pattern(100);
    const Bytes image = make_wav(layout, data);
    for (Source source : {Source::file, Source::standard_input}) {
        SCOPED_TRACE(source_name(source));
        const WavRead read = read_filled(image, source, 8);
        ASSERT_EQ(read.blocks.size(), 1u);
        const std::vector<std::int16_t>& block = read.blocks[0];
        for (std::size_t j = 0; j < 100; ++j)
            ASSERT_EQ(block[j], data[j]) << "sample " << j;
        for (std::size_t j = 100; j < block_length; ++j)
            ASSERT_EQ(block[j], fill) << "sample " << j;
    }
}

// Skips before the data go through the block buffer too when the input
// cannot seek: the 2 extra fmt bytes, then the 100-byte body of a LIST
// chunk, each read from the start of the buffer.
TEST(WavSource, SkipsBeforeTheDataPassThroughTheBlockBufferOnlyWhenReading)
{
    WavLayout layout;
    layout.channels = 1;
    layout.fmt_size = 18;
    layout.fmt_extra = {0x11, 0x22};
    Bytes list_body;
    const std::vector<std::int16_t> list_samples = pattern(50);
    for (std::int16_t s : list_samples)
        put_u16(list_body, static_cast<std::uint16_t>(s));
    layout.before_data.push_back({"LIST", list_body});
    std::vector<std::int16_t> data(10);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::int16_t>(1000 + i);
    const Bytes image = make_wav(layout, data);

    for (Source source : {Source::file, Source::standard_input, Source::named_pipe}) {
        SCOPED_TRACE(source_name(source));
        const WavRead read = read_filled(image, source, 0);
        ASSERT_EQ(read.blocks.size(), 1u);
        const std::vector<std::int16_t>& block = read.blocks[0];
        for (std::size_t j = 0; j < 10; ++j)
            ASSERT_EQ(block[j], data[j]) << "sample " << j;
        for (std::size_t j = 10; j < block_length; ++j) {
            const std::int16_t stale = source != Source::file && j < 50 ? list_samples[j] : fill;
            ASSERT_EQ(block[j], stale) << "sample " << j;
        }
    }
}

TEST(WavSource, ReadsTrailingChunksAsSamples)
{
    WavLayout layout;
    layout.channels = 1;
    const std::vector<std::int16_t> data = pattern(block_length);
    Bytes body;
    for (int i = 0; i < 100; ++i)
        put_u16(body, static_cast<std::uint16_t>(7 * i));
    layout.after_data.push_back({"LIST", body});
    const Bytes image = make_wav(layout, data);
    for (Source source : {Source::file, Source::standard_input}) {
        SCOPED_TRACE(source_name(source));
        const WavRead read = read_filled(image, source, 0);
        // 16384 bytes, then 16592 with the chunk's 208 bytes.
        EXPECT_EQ(read.progress, (std::vector<std::uint32_t>{16384, 16592}));
        EXPECT_EQ(read.status, FeedStatus::complete);
        ASSERT_EQ(read.blocks.size(), 2u);
        EXPECT_EQ(read.blocks[0], data);
        const std::vector<std::int16_t>& second = read.blocks[1];
        const std::size_t chunk_start = header_bytes + data.size() * 2;
        for (std::size_t j = 0; j < 104; ++j) {
            const auto expected = static_cast<std::int16_t>(image[chunk_start + 2 * j] |
                                                            image[chunk_start + 2 * j + 1] << 8);
            ASSERT_EQ(second[j], expected) << "sample " << j;
        }
        EXPECT_EQ(second[0], static_cast<std::int16_t>('L' | 'I' << 8));
        EXPECT_EQ(second[2], 200);  // the low half of the chunk's size field
        for (std::size_t j = 104; j < block_length; ++j)
            ASSERT_EQ(second[j], data[j]) << "stale sample " << j;
    }
}

struct LayoutCase {
    const char* name;
    WavLayout layout;
    bool data_found;
};

std::vector<LayoutCase> layout_cases()
{
    std::vector<LayoutCase> cases;
    WavLayout plain;
    plain.channels = 2;
    cases.push_back({"16-byte fmt chunk", plain, true});

    WavLayout fmt18 = plain;
    fmt18.fmt_size = 18;
    fmt18.fmt_extra = {0, 0};
    cases.push_back({"18-byte fmt chunk: 2 bytes skipped", fmt18, true});

    WavLayout fmt40 = plain;
    fmt40.fmt_size = 40;
    fmt40.fmt_extra = Bytes(24, 0xEE);
    cases.push_back({"40-byte fmt chunk: 24 bytes skipped", fmt40, true});

    // The writer still puts 16 fmt bytes: the walk starts at byte 36 whatever
    // a fmt size below 16 says.
    WavLayout fmt14 = plain;
    fmt14.fmt_size = 14;
    cases.push_back({"fmt size 14: nothing skipped", fmt14, true});

    WavLayout odd = plain;
    odd.before_data.push_back({"LIST", {'a', 'b', 'c'}});
    cases.push_back({"odd-sized chunk, no pad byte", odd, true});

    WavLayout several = plain;
    several.before_data.push_back({"LIST", Bytes(26, 'x')});
    several.before_data.push_back({"fact", {1, 0, 0, 0}});
    several.before_data.push_back({"JUNK", Bytes(1001, 0)});
    cases.push_back({"three chunks before the data", several, true});

    // A RIFF writer that pads the odd body: the walk reads the next header one
    // byte early ("\0dat", size from "a" and the data size) and skips past the end.
    WavLayout padded = plain;
    padded.before_data.push_back({"LIST", {'a', 'b', 'c', 0}, 3});
    cases.push_back({"odd-sized chunk followed by a pad byte", padded, false});

    WavLayout no_data = plain;
    no_data.with_data_chunk = false;
    cases.push_back({"no data chunk", no_data, false});

    WavLayout only_list = plain;
    only_list.with_data_chunk = false;
    only_list.before_data.push_back({"LIST", Bytes(40, 'y')});
    cases.push_back({"a LIST chunk and no data chunk", only_list, false});
    return cases;
}

TEST(WavSource, WalksTheChunksToTheData)
{
    const std::vector<std::int16_t> data = pattern(2 * 10000);
    for (const LayoutCase& c : layout_cases()) {
        const Bytes image = make_wav(c.layout, data);
        for (Source source : {Source::file, Source::standard_input}) {
            SCOPED_TRACE(std::string(c.name) + " from " + source_name(source));
            const WavRead read = read_filled(image, source, 0);
            ASSERT_FALSE(read.error);
            EXPECT_EQ(read.status, FeedStatus::complete);
            if (!c.data_found) {
                EXPECT_TRUE(read.blocks.empty());
                continue;
            }
            EXPECT_EQ(read.format.data_size, 40000u);
            EXPECT_EQ(read.progress, (std::vector<std::uint32_t>{16384, 32768, 40000}));
            ASSERT_EQ(read.blocks.size(), 3u);
            for (std::size_t k = 0; k < 3; ++k) {
                const std::size_t length = k < 2 ? block_length : 20000 - 2 * block_length;
                for (std::size_t j = 0; j < length; ++j)
                    ASSERT_EQ(read.blocks[k][j], data[k * block_length + j])
                        << "block " << k << ", sample " << j;
            }
        }
    }
}

TEST(WavSource, InputThatEndsBeforeTheDataGivesNoBlock)
{
    WavLayout layout;
    layout.channels = 2;
    const Bytes whole = make_wav(layout, pattern(100));
    for (std::size_t size : {std::size_t{36}, std::size_t{40}, std::size_t{43}, header_bytes}) {
        const Bytes image(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        for (Source source : {Source::file, Source::standard_input}) {
            SCOPED_TRACE(std::to_string(size) + " bytes from " + source_name(source));
            const WavRead read = read_filled(image, source, 8);
            EXPECT_FALSE(read.error);
            EXPECT_EQ(read.status, FeedStatus::complete);
            EXPECT_TRUE(read.blocks.empty());
            EXPECT_TRUE(read.progress.empty());
        }
    }
}

// 8192 channels is the most a block can hold one frame of (the analysis of
// such a file takes seconds, so the executable is not run on one here).
TEST(WavSource, AcceptsUpTo8192ChannelsAndPassesTheCount)
{
    WavLayout layout;
    layout.channels = 8192;
    layout.sample_rate = 8000;
    const std::vector<std::int16_t> data = pattern(3 * 8192);  // three frames
    const Bytes image = make_wav(layout, data);
    for (Source source : {Source::file, Source::standard_input}) {
        SCOPED_TRACE(source_name(source));
        // The skip after each frame is 8 * 8192 * 8192 bytes: past the end.
        const WavRead read = read_filled(image, source, 8);
        ASSERT_FALSE(read.error);
        EXPECT_EQ(read.progress, std::vector<std::uint32_t>{3 * 8192 * 2});
        EXPECT_EQ(read.format.channels, 8192u);
        EXPECT_EQ(read.format.sample_rate, 8000u);
        ASSERT_EQ(read.blocks.size(), 1u);
        for (std::size_t j = 0; j < block_length; ++j)
            ASSERT_EQ(read.blocks[0][j], data[j]) << "sample " << j;
    }
}

std::size_t open_descriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(WavSource, ClosesTheFileAfterTheTrack)
{
    TempDir dir;
    WavLayout layout;
    const std::string path = dir.file("a.wav");
    write_file(path, make_wav(layout, pattern(2 * 5000)));
    const std::size_t before = open_descriptors();
    BlockBuffer buffer;
    for (int i = 0; i < 5; ++i) {
        WavStream wav;
        ASSERT_FALSE(open_wav(path.c_str(), wav));
        EXPECT_FALSE(read_stream(wav, path.c_str(), 8, buffer).error);
    }
    EXPECT_EQ(open_descriptors(), before);

    const std::string bad = dir.file("bad.wav");
    layout.bits_per_sample = 8;
    write_file(bad, make_wav(layout, pattern(10)));
    {
        WavStream wav;
        ASSERT_FALSE(open_wav(bad.c_str(), wav));
        EXPECT_TRUE(read_stream(wav, bad.c_str(), 8, buffer).error);
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(DisplayName, ShowsTheLastPathComponentCutTo1023Characters)
{
    const std::string long_name(1500, 'n');
    struct Case {
        const char* name;
        const char* file_name;
        std::string expected;
    };
    const std::string in_folder = "dir/" + long_name;
    const std::string exactly_1023 = long_name.substr(0, 1023);
    const Case cases[] = {
        {"no name", nullptr, "stdin"},
        {"plain name", "a.wav", "a.wav"},
        {"relative path", "music/cd 1/a.wav", "a.wav"},
        {"absolute path", "/a.wav", "a.wav"},
        {"name ending in a slash", "music/", ""},
        {"empty name", "", ""},
        {"a name called stdin", "stdin", "stdin"},
        {"dot components", "./../x.wav", "x.wav"},
        {"1023 characters", exactly_1023.c_str(), exactly_1023},
        {"1500 characters", long_name.c_str(), exactly_1023},
        {"1500 characters in a folder", in_folder.c_str(), exactly_1023},
    };
    for (const Case& c : cases)
        EXPECT_EQ(display_name(c.file_name), c.expected) << c.name;
}

TEST(SkipBytes, SeeksOrReadsForwardAndTheEndIsNoError)
{
    TempDir dir;
    const std::string path = dir.file("bytes");
    write_file(path, Bytes(50000, 0x5A));
    struct Case {
        std::uint32_t start;
        std::uint32_t count;
        long end_position;  // where reading goes on (a seek may go past the end)
    };
    const Case cases[] = {
        {0, 0, 0},
        {0, 1, 1},
        {3, 8191, 8194},
        {0, 8192, 8192},
        {5, 8193, 8198},
        {100, 20000, 20100},
        {0, 50000, 50000},
        {49000, 4000, 53000},
        {0, 4000000000u, 4000000000L},
    };
    BlockBuffer scratch;
    for (bool seekable : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(seekable ? "seek" : "read") + " " + std::to_string(c.count) +
                         " bytes from " + std::to_string(c.start));
            WavStream wav;
            ASSERT_FALSE(open_wav(path.c_str(), wav));
            wav.seekable = seekable;
            ASSERT_EQ(std::fseek(wav.stream, c.start, SEEK_SET), 0);
            EXPECT_EQ(skip_bytes(wav, c.count, scratch.samples.data()), 0);
            EXPECT_EQ(std::ferror(wav.stream), 0);
            const long expected = seekable ? c.end_position : std::min(c.end_position, 50000L);
            EXPECT_EQ(std::ftell(wav.stream), expected);
        }
    }
}

}  // namespace
}  // namespace tonarium::test
