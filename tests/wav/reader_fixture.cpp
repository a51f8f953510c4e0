#include "reader_fixture.h"

#include <memory>

#include "support/captured_output.h"
#include "support/wav_writer.h"
#include "wav/fatal_error.h"
#include "wav/wav_reader.h"

namespace tonarium::test {

std::vector<SeenBlock>& seen_blocks()
{
    static std::vector<SeenBlock> blocks;
    return blocks;
}

void record_block(AnalysisContext&, const std::int16_t* samples, int length,
                  std::uint32_t sample_rate, unsigned channels)
{
    SeenBlock block;
    block.samples.assign(samples, samples + length);
    block.length = length;
    block.sample_rate = sample_rate;
    block.channels = channels;
    block.address = samples;
    seen_blocks().push_back(std::move(block));
}

AnalysisContext& test_context()
{
    static const std::unique_ptr<AnalysisContext> context = std::make_unique<AnalysisContext>();
    return *context;
}

std::int16_t pattern_sample(std::size_t i)
{
    std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 0x9E3779B9u;
    x ^= x >> 15;
    x *= 0x2C1B3C6Du;
    x ^= x >> 12;
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(x & 0xFFFFu));
}

std::vector<std::int16_t> pattern(std::size_t count)
{
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = pattern_sample(i);
    return samples;
}

namespace {

void ignore_block(AnalysisContext&, const std::int16_t*, int, std::uint32_t, unsigned) {}

[[noreturn]] void throw_fatal(const char* message)
{
    throw FatalExit{message};
}

}  // namespace

void prime_block_buffer(std::int16_t value)
{
    TempDir dir;
    WavLayout layout;
    layout.channels = 1;
    const std::string path = dir.file("prime.wav");
    write_file(path, make_wav(layout, std::vector<std::int16_t>(block_length, value)));
    CapturedOutput discarded;
    read_wav_track(path.c_str(), 0, test_context(), ignore_block);
}

std::string processing_line(const std::string& shown_name)
{
    return "------------------------------------------------------------\n"
           "Processing file:\t[" + shown_name + "]\n";
}

FatalErrorTrap::FatalErrorTrap() : previous_(set_fatal_handler(throw_fatal)) {}

FatalErrorTrap::~FatalErrorTrap()
{
    set_fatal_handler(previous_);
}

}  // namespace tonarium::test
