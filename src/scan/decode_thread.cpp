#include "scan/decode_thread.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "dsp/slot_ring.h"

namespace tonarium {

namespace {

// 64 KiB of samples a chunk; a few chunks let the decoder run ahead of a
// reader that waits on a block's analysis.
constexpr std::size_t chunk_samples = 32768;
constexpr std::size_t chunk_count = 8;

struct Chunk {
    std::vector<std::int16_t> samples;
    std::size_t count = 0;
};

}  // namespace

struct DecodeThread {
    SampleSource decoder{};
    SlotRing<Chunk> ring;
    std::thread thread;
    // Whether the decoder's read failed, as it said once done; set before
    // the ring is closed.
    bool failed = false;
    // The reader's place in the oldest chunk; the reader's alone.
    std::size_t offset = 0;
};

namespace {

void read_all(DecodeThread& d)
{
    while (Chunk* chunk = slot_to_fill(d.ring)) {
        if (d.decoder.ended(d.decoder.state))
            break;
        chunk->count = d.decoder.read(d.decoder.state, chunk->samples.data(), chunk_samples);
        if (chunk->count == 0)
            break;
        publish_slot(d.ring);
    }
    d.failed = d.decoder.failed(d.decoder.state);
    close_ring(d.ring);
}

// Moves `count` samples on, copying them to `out` unless it is null.
std::size_t take(DecodeThread& d, std::int16_t* out, std::size_t count)
{
    std::size_t moved = 0;
    while (moved < count) {
        const Chunk* chunk = slot_to_read(d.ring);
        if (chunk == nullptr)
            break;
        const std::size_t part = std::min(count - moved, chunk->count - d.offset);
        if (out != nullptr)
            std::memcpy(out + moved, chunk->samples.data() + d.offset, part * sizeof(std::int16_t));
        d.offset += part;
        moved += part;
        if (d.offset == chunk->count) {
            d.offset = 0;
            release_slot(d.ring);
        }
    }
    return moved;
}

std::size_t read_chunks(void* state, std::int16_t* out, std::size_t count)
{
    return take(*static_cast<DecodeThread*>(state), out, count);
}

// Skipped samples were decoded all the same, on the decoding thread; a
// fault there shows as the read's failure at the end.
int skip_chunks(void* state, std::uint32_t bytes, std::int16_t*)
{
    take(*static_cast<DecodeThread*>(state), nullptr, bytes / 2);
    return 0;
}

bool chunks_ended(const void* state)
{
    const auto& d = *static_cast<const DecodeThread*>(state);
    return d.offset == 0 && ring_finished(d.ring);
}

bool chunks_failed(const void* state)
{
    const auto& d = *static_cast<const DecodeThread*>(state);
    return ring_closed(d.ring) && d.failed;
}

}  // namespace

void DecodeThreadDeleter::operator()(DecodeThread* decoding) const
{
    end_decode_thread(*decoding);
    delete decoding;
}

DecodeThreadPtr start_decode_thread(SampleSource decoder)
{
    DecodeThreadPtr decoding(new (std::nothrow) DecodeThread);
    if (!decoding)
        return nullptr;
    decoding->decoder = decoder;
    try {
        decoding->ring.slots.resize(chunk_count);
        for (Chunk& chunk : decoding->ring.slots)
            chunk.samples.resize(chunk_samples);
        decoding->thread = std::thread(read_all, std::ref(*decoding));
    } catch (const std::exception&) {
        // Too little memory, or no more threads.
        return nullptr;
    }
    return decoding;
}

SampleSource decoded_chunks(DecodeThread& decoding)
{
    return SampleSource{&decoding, read_chunks, skip_chunks, chunks_ended, chunks_failed};
}

void end_decode_thread(DecodeThread& decoding)
{
    quit_ring(decoding.ring);
    if (decoding.thread.joinable())
        decoding.thread.join();
}

}  // namespace tonarium
