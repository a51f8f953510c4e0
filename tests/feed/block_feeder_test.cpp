// The block rules on a source made here: blocks of 8192 samples, a short
// last block that keeps the tail of the buffer (or zeros, as the plan says),
// the detect-mode skip (a seek, or a read through the block buffer where the
// source cannot seek), the progress count with its 32-bit wrap, and a failed
// read reported as such.
#include "feed/block_feeder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace tonarium {
namespace {

constexpr std::uint64_t never = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t samples_per_block = block_length;

// Sample i of every input: a hash of i, so a block read from a wrong offset
// differs from the expected one almost everywhere.
std::int16_t sample_at(std::uint64_t i)
{
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 0x9E3779B9u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(x & 0xFFFFu));
}

// An input of `length` bytes whose samples are made up as they are read, so
// it can be gigabytes long. It behaves like a stdio stream: the end shows
// once a read finds fewer bytes than it asked for, and a source that cannot
// seek skips by reading and discarding 8192 bytes at a time into the scratch
// it is given. From `fail_at` on every read fails.
struct TestInput {
    std::uint64_t length = 0;
    bool seekable = true;
    std::uint64_t fail_at = never;

    std::uint64_t position = 0;
    bool at_end = false;
    bool has_failed = false;
    std::vector<std::uint32_t> skips;            // sizes asked, in bytes
    std::vector<const std::int16_t*> scratches;  // where each skip by reading was to go

    // Reads up to `count` bytes into `out`; returns how many came.
    std::size_t read_bytes(unsigned char* out, std::size_t count)
    {
        if (has_failed)
            return 0;
        const std::uint64_t left = position < length ? length - position : 0;
        std::uint64_t n = std::min<std::uint64_t>(count, left);
        if (fail_at < position + std::max<std::uint64_t>(n, 1)) {
            n = fail_at > position ? fail_at - position : 0;
            has_failed = true;
        } else if (n < count) {
            at_end = true;
        }
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint64_t byte = position + k;
            const auto sample = static_cast<std::uint16_t>(sample_at(byte / 2));
            out[k] = static_cast<unsigned char>(byte % 2 == 0 ? sample & 0xFF : sample >> 8);
        }
        position += n;
        return static_cast<std::size_t>(n);
    }
};

std::size_t input_read(void* state, std::int16_t* out, std::size_t count)
{
    unsigned char bytes[2 * samples_per_block];
    const std::size_t got = static_cast<TestInput*>(state)->read_bytes(bytes, 2 * count);
    std::memcpy(out, bytes, got);
    return got / 2;
}

int input_skip(void* state, std::uint32_t bytes, std::int16_t* scratch)
{
    auto& in = *static_cast<TestInput*>(state);
    in.skips.push_back(bytes);
    if (in.seekable) {
        in.position += bytes;
        return 0;
    }
    in.scratches.push_back(scratch);
    unsigned char piece[8192];
    while (bytes > 0) {
        const std::size_t want = std::min<std::size_t>(bytes, sizeof piece);
        const std::size_t got = in.read_bytes(piece, want);
        std::memcpy(scratch, piece, got);
        if (got < want)
            return in.has_failed ? 1 : 0;
        bytes -= static_cast<std::uint32_t>(got);
    }
    return 0;
}

bool input_ended(const void* state)
{
    return static_cast<const TestInput*>(state)->at_end;
}

bool input_failed(const void* state)
{
    return static_cast<const TestInput*>(state)->has_failed;
}

SampleSource source_of(TestInput& input)
{
    return SampleSource{&input, input_read, input_skip, input_ended, input_failed};
}

struct Fed {
    FeedStatus status = FeedStatus::complete;
    std::vector<std::vector<std::int16_t>> blocks;  // each whole buffer, as on_block saw it
    std::vector<const std::int16_t*> addresses;
    std::vector<std::uint32_t> progress;
};

Fed feed(TestInput& input, BlockBuffer& buffer, const FeedPlan& plan)
{
    Fed fed;
    SampleSource source = source_of(input);
    fed.status = feed_blocks(
        source, buffer, plan,
        [&](const std::int16_t* samples) {
            fed.blocks.emplace_back(samples, samples + samples_per_block);
            fed.addresses.push_back(samples);
        },
        [&](std::uint32_t progress_bytes) { fed.progress.push_back(progress_bytes); });
    return fed;
}

constexpr std::int16_t fill = -12345;  // what an earlier track left in the buffer

struct BlockCase {
    const char* name;
    unsigned channels;
    int detect_mode;
    std::uint64_t samples;               // in the input
    std::uint32_t skip_bytes;            // asked after each block: detect_mode * 4096 frames
    std::vector<std::uint64_t> offsets;  // first sample of each block
    std::size_t last_length;             // samples the read of the last block found
};

// Worked out by hand: a block takes 8192 samples, then the skip passes
// detect_mode * 4096 * channels more.
const BlockCase block_cases[] = {
    {"mono, -m0", 1, 0, 20000, 0, {0, 8192, 16384}, 3616},
    {"mono, -m0, the input ends with a whole block", 1, 0, 16384, 0, {0, 8192}, 8192},
    // Skip 4096 samples: a block every 12288.
    {"mono, -m1", 1, 1, 30000, 8192, {0, 12288, 24576}, 5424},
    // Skip 32768 samples: the skip ends at the end of the input.
    {"mono, -m8, the skip ends at the end", 1, 8, 40960, 65536, {0}, 8192},
    // Skip 65536 samples: a block every 73728.
    {"stereo, -m8", 2, 8, 150000, 131072, {0, 73728, 147456}, 2544},
    // Skip 327680 samples: a block every 335872.
    {"stereo, -m40", 2, 40, 675000, 655360, {0, 335872, 671744}, 3256},
    // 8192 is no multiple of 3: blocks start inside a frame. Skip 12288
    // samples: a block every 20480.
    {"3 channels, -m1", 3, 1, 45000, 24576, {0, 20480, 40960}, 4040},
    // Skip 98304 samples: a block every 106496 = 3 * 35498 + 2.
    {"3 channels, -m8", 3, 8, 216000, 196608, {0, 106496, 212992}, 3008},
    {"3 channels, a short first block", 3, 8, 300, 196608, {0}, 300},
};

TEST(BlockFeeder, BlocksAndSkipsFollowTheDetectModeAndTheChannelCount)
{
    for (const BlockCase& c : block_cases) {
        for (const BlockTail tail : {BlockTail::kept, BlockTail::zeroed}) {
            for (bool seekable : {true, false}) {
                SCOPED_TRACE(std::string(c.name) + (seekable ? ", seeks" : ", skips by reading") +
                             (tail == BlockTail::kept ? ", tail kept" : ", tail zeroed"));
                TestInput input;
                input.length = 2 * c.samples;
                input.seekable = seekable;
                BlockBuffer buffer;
                buffer.samples.fill(fill);
                const Fed fed = feed(input, buffer, FeedPlan{c.detect_mode, c.channels, 0, tail});

                EXPECT_EQ(fed.status, FeedStatus::complete);
                ASSERT_EQ(fed.blocks.size(), c.offsets.size());
                EXPECT_EQ(fed.progress.size(), c.offsets.size());
                // One skip after each block, none at -m0.
                const std::size_t skips = c.detect_mode == 0 ? 0 : c.offsets.size();
                EXPECT_EQ(input.skips, std::vector<std::uint32_t>(skips, c.skip_bytes));
                // Skips by reading go through the block buffer.
                EXPECT_EQ(input.scratches, std::vector<const std::int16_t*>(seekable ? 0 : skips,
                                                                            buffer.samples.data()));

                for (std::size_t k = 0; k < fed.blocks.size(); ++k) {
                    EXPECT_EQ(fed.addresses[k], buffer.samples.data()) << "block " << k;
                    const std::vector<std::int16_t>& block = fed.blocks[k];
                    const std::size_t read =
                        k + 1 == fed.blocks.size() ? c.last_length : samples_per_block;
                    const std::uint64_t offset = c.offsets[k];
                    for (std::size_t j = 0; j < read; ++j)
                        ASSERT_EQ(block[j], sample_at(offset + j))
                            << "block " << k << ", sample " << j;
                    // The tail of a short block: on the first block what the
                    // buffer held, or zeros when the plan clears it; after a
                    // seek the block before; after a skip by reading, first
                    // the last 4096 samples it discarded.
                    for (std::size_t j = read; j < samples_per_block; ++j) {
                        std::int16_t stale = tail == BlockTail::kept ? fill : 0;
                        if (k > 0 && !seekable && c.detect_mode != 0 && j < samples_per_block / 2)
                            stale = sample_at(offset - samples_per_block / 2 + j);
                        else if (k > 0)
                            stale = sample_at(c.offsets[k - 1] + j);
                        ASSERT_EQ(block[j], stale) << "block " << k << ", stale sample " << j;
                    }
                }
            }
        }
    }
}

TEST(BlockFeeder, AFreshBufferShowsZerosBehindAShortFirstBlock)
{
    TestInput input;
    input.length = 2 * 100;
    BlockBuffer buffer;
    const Fed fed = feed(input, buffer, FeedPlan{8, 2, 200});
    ASSERT_EQ(fed.blocks.size(), 1u);
    for (std::size_t j = 0; j < samples_per_block; ++j)
        ASSERT_EQ(fed.blocks[0][j], j < 100 ? sample_at(j) : 0) << "sample " << j;
}

TEST(BlockFeeder, AnEmptyInputGivesNoBlock)
{
    for (bool seekable : {true, false}) {
        TestInput input;
        input.seekable = seekable;
        BlockBuffer buffer;
        const Fed fed = feed(input, buffer, FeedPlan{8, 2, 0});
        EXPECT_EQ(fed.status, FeedStatus::complete);
        EXPECT_TRUE(fed.blocks.empty());
        EXPECT_TRUE(fed.progress.empty());
        EXPECT_TRUE(input.skips.empty());
    }
}

TEST(BlockFeeder, SkipCountIsDetectModeTimes4096FramesInBytes)
{
    struct Case {
        int detect_mode;
        unsigned channels;
        std::uint32_t bytes;
    };
    const Case cases[] = {
        {0, 2, 0},        {1, 1, 8192},        {8, 1, 65536},
        {8, 2, 131072},   {8, 3, 196608},      {40, 2, 655360},
        {40, 6, 1966080}, {1, 8192, 67108864}, {40, 8192, 2684354560u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(skip_count(FeedPlan{c.detect_mode, c.channels, 0}), c.bytes)
            << "-m" << c.detect_mode << ", " << c.channels << " channels";
}

// After each block: the bytes read, plus the skip unless it reaches the size
// the header states, in which case the count becomes that size. Past the
// stated size the difference wraps, so every later skip counts again; the
// count itself is 32 bits and wraps too.
TEST(BlockFeeder, ProgressCountsTheBytesReadAndSkipped)
{
    struct Case {
        const char* name;
        unsigned channels;
        int detect_mode;
        std::uint64_t length;  // bytes in the input
        std::uint32_t data_size;
        std::vector<std::uint32_t> progress;
        bool seekable_only;  // too long to skip by reading
    };
    const Case cases[] = {
        {"stereo, -m0", 2, 0, 80000, 80000, {16384, 32768, 49152, 65536, 80000}, false},
        {"stereo, -m8: the first skip reaches the size", 2, 8, 80000, 80000, {80000}, false},
        {"mono, -m8", 1, 8, 200000, 200000, {81920, 163840, 200000}, false},
        // 16384 + 65536 passes 20000: the size. Then 20000 - 36384 wraps,
        // and the skips count in full.
        {"mono, -m8, stated size below the data",
         1,
         8,
         200000,
         20000,
         {20000, 101920, 183840},
         false},
        {"mono, -m0, bytes after the stated size",
         1,
         0,
         50008,
         20000,
         {16384, 32768, 49152, 50008},
         false},
        {"stereo, -m8, stated size 0", 2, 8, 80000, 0, {147456}, false},
        {"an odd byte at the end is no sample", 1, 0, 5, 5, {4}, false},
        // Skips of 2684354560 bytes: the count reaches the size 0xFFFFFFFF on
        // the second block, and the third block's read wraps it to 16383.
        {"8192 channels, -m40, stated size 0xFFFFFFFF",
         8192,
         40,
         3 * 2684370944ull + 16384,
         0xFFFFFFFFu,
         {2684370944u, 4294967295u, 2684370943u, 4294967295u},
         true},
    };
    for (const Case& c : cases) {
        for (bool seekable : {true, false}) {
            if (!seekable && c.seekable_only)
                continue;
            SCOPED_TRACE(std::string(c.name) + (seekable ? ", seeks" : ", skips by reading"));
            TestInput input;
            input.length = c.length;
            input.seekable = seekable;
            BlockBuffer buffer;
            const Fed fed = feed(input, buffer, FeedPlan{c.detect_mode, c.channels, c.data_size});
            EXPECT_EQ(fed.status, FeedStatus::complete);
            EXPECT_EQ(fed.progress, c.progress);
        }
    }
}

TEST(BlockFeeder, ProgressPercentIsTheTruncatedShareOfTheStatedSize)
{
    struct Case {
        std::uint32_t progress_bytes;
        std::uint32_t data_size;
        int percent;
    };
    const Case cases[] = {
        {0, 0, 0},  // streaming writers state no size
        {147456, 0, 0},
        {8192, 16384, 50},
        {1, 3, 33},
        {2, 3, 66},  // truncated, not rounded
        {99, 100, 99},
        {16384, 16384, 100},
        {50008, 20000, 250},
        {16384, 1, 1638400},
        {21474836, 1, 2147483600},
        {21474837, 1, 2147483647},  // beyond the int range: clamped
        {4294967295u, 1, 2147483647},
        {2684370944u, 4294967295u, 62},
        {4294967295u, 4294967295u, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progress_percent(c.progress_bytes, c.data_size), c.percent)
            << c.progress_bytes << " of " << c.data_size;
}

// A failed read ends the feed; the blocks before it (and the part of a block
// that came before the failure) have been handed on, but the status says
// they are not the whole track.
TEST(BlockFeeder, AFailedReadEndsTheFeedAsReadFailed)
{
    struct Case {
        const char* name;
        bool seekable;
        unsigned channels;
        int detect_mode;
        std::uint64_t length;
        std::uint64_t fail_at;  // byte offset
        std::vector<std::uint32_t> progress;
    };
    const Case cases[] = {
        {"at the first byte", true, 2, 0, 80000, 0, {}},
        {"at the first byte, cannot seek", false, 2, 8, 80000, 0, {}},
        // The third read finds 7232 bytes, then the failure.
        {"inside the third block", true, 2, 0, 80000, 40000, {16384, 32768, 40000}},
        {"inside the third block, cannot seek", false, 2, 0, 80000, 40000, {16384, 32768, 40000}},
        // The skip after the first block reads from 16384 and fails at
        // 50000: it does not count.
        {"inside a skip by reading", false, 1, 8, 200000, 50000, {16384}},
        // The second block is read at 81920 after a seek and fails at 90000;
        // the seek after it still succeeds and counts.
        {"inside the block after a seek", true, 1, 8, 200000, 90000, {81920, 155536}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestInput input;
        input.length = c.length;
        input.seekable = c.seekable;
        input.fail_at = c.fail_at;
        BlockBuffer buffer;
        const Fed fed = feed(input, buffer, FeedPlan{c.detect_mode, c.channels, 0xFFFFFFFFu});
        EXPECT_EQ(fed.status, FeedStatus::read_failed);
        EXPECT_EQ(fed.progress, c.progress);
        EXPECT_EQ(fed.blocks.size(), c.progress.size());
    }
}

}  // namespace
}  // namespace tonarium
