#include "scan/decode_thread.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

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
    std::vector<Chunk> chunks;
    std::thread thread;

    mutable std::mutex lock;
    std::condition_variable filled;   // a chunk was filled, or the read is over
    std::condition_variable emptied;  // the reader is done with a chunk, or quits
    // Chunks are numbered in the order they were read; chunk c lives in
    // chunks[c % chunk_count].
    std::uint64_t written = 0;
    std::uint64_t taken = 0;
    bool done = false;    // the decoder has nothing more
    bool failed = false;  // its read failed, as it said once done
    bool quit = false;    // the reader wants no more

    // The reader's place in the oldest chunk; the reader's alone.
    std::size_t offset = 0;
};

namespace {

void read_all(DecodeThread& d)
{
    for (;;) {
        std::unique_lock<std::mutex> guard(d.lock);
        d.emptied.wait(guard, [&] { return d.quit || d.written - d.taken < chunk_count; });
        if (d.quit)
            break;
        Chunk& chunk = d.chunks[d.written % chunk_count];
        guard.unlock();
        // The reader touches no chunk between its taking and its filling.
        if (d.decoder.ended(d.decoder.state))
            break;
        chunk.count = d.decoder.read(d.decoder.state, chunk.samples.data(), chunk_samples);
        if (chunk.count == 0)
            break;
        guard.lock();
        ++d.written;
        guard.unlock();
        d.filled.notify_one();
    }
    const bool failed = d.decoder.failed(d.decoder.state);
    {
        const std::lock_guard<std::mutex> guard(d.lock);
        d.failed = failed;
        d.done = true;
    }
    d.filled.notify_one();
}

// The oldest chunk not yet read through, waiting for the decoder; null once
// every chunk is read and the decoder has nothing more.
const Chunk* oldest(DecodeThread& d)
{
    std::unique_lock<std::mutex> guard(d.lock);
    d.filled.wait(guard, [&] { return d.done || d.taken < d.written; });
    return d.taken < d.written ? &d.chunks[d.taken % chunk_count] : nullptr;
}

// Moves `count` samples on, copying them to `out` unless it is null.
std::size_t take(DecodeThread& d, std::int16_t* out, std::size_t count)
{
    std::size_t moved = 0;
    while (moved < count) {
        const Chunk* chunk = oldest(d);
        if (chunk == nullptr)
            break;
        const std::size_t part = std::min(count - moved, chunk->count - d.offset);
        if (out != nullptr)
            std::memcpy(out + moved, chunk->samples.data() + d.offset, part * sizeof(std::int16_t));
        d.offset += part;
        moved += part;
        if (d.offset == chunk->count) {
            d.offset = 0;
            {
                const std::lock_guard<std::mutex> guard(d.lock);
                ++d.taken;
            }
            d.emptied.notify_one();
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
    if (d.offset > 0)
        return false;
    const std::lock_guard<std::mutex> guard(d.lock);
    return d.done && d.taken == d.written;
}

bool chunks_failed(const void* state)
{
    const auto& d = *static_cast<const DecodeThread*>(state);
    const std::lock_guard<std::mutex> guard(d.lock);
    return d.done && d.failed;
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
        decoding->chunks.resize(chunk_count);
        for (Chunk& chunk : decoding->chunks)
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
    {
        const std::lock_guard<std::mutex> guard(decoding.lock);
        decoding.quit = true;
    }
    decoding.emptied.notify_one();
    if (decoding.thread.joinable())
        decoding.thread.join();
}

}  // namespace tonarium
