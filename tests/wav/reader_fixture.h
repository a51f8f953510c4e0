// In-process helpers of the WAV reader tests: a sink that records every block
// the reader hands on, a test signal whose samples tell their position, a
// way to know what the reader's block buffer holds, and a fatal handler that
// unwinds instead of ending the test process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis_context.h"

namespace tonarium::test {

// One call of the block sink, copied.
struct SeenBlock {
    std::vector<std::int16_t> samples;  // all `length` samples of the block
    int length = 0;
    std::uint32_t sample_rate = 0;
    unsigned channels = 0;
    const std::int16_t* address = nullptr;  // where the reader keeps its block
};

// The blocks record_block has seen since the last clear(), in call order.
std::vector<SeenBlock>& seen_blocks();

// A BlockSink that records each call into seen_blocks().
void record_block(AnalysisContext& context, const std::int16_t* samples, int length,
                  std::uint32_t sample_rate, unsigned channels);

// One context for every in-process read of the tests (it is about 1.6 MB).
AnalysisContext& test_context();

// Sample i of the test signal: a hash of i, so a block read from a wrong
// offset differs from the expected one almost everywhere.
std::int16_t pattern_sample(std::size_t i);
std::vector<std::int16_t> pattern(std::size_t count);

// Reads a WAV file of one full block of `value` through the reader, so the
// block buffer, which keeps its contents from track to track, holds `value`
// in all 8192 places. What the reader prints meanwhile is discarded.
void prime_block_buffer(std::int16_t value);

// What the reader prints to standard output before the first block.
std::string processing_line(const std::string& shown_name);

// Thrown by the handler that FatalErrorTrap installs.
struct FatalExit {
    std::string message;
};

// While alive, fatal_error throws FatalExit with its message instead of
// ending the process.
class FatalErrorTrap {
public:
    FatalErrorTrap();
    ~FatalErrorTrap();
    FatalErrorTrap(const FatalErrorTrap&) = delete;
    FatalErrorTrap& operator=(const FatalErrorTrap&) = delete;

private:
    void (*previous_)(const char*);
};

}  // namespace tonarium::test
