#include "scan/audio_fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/murmur3.h>
}

#include "dsp/byte_order.h"

namespace tonarium {
namespace {

constexpr std::size_t read_size = 1 << 20;  // bytes read and hashed at a time
constexpr int max_steps = 4096;             // headers, blocks, chunks, boxes and tags per file
constexpr int max_leading_tags = 16;        // ID3v2 tags in a row at the start
constexpr int max_trailing_tags = 8;        // ID3v1, APEv2, Lyrics3v2 and ID3v2 at the end
constexpr std::size_t max_ranges = 256;     // runs of bytes hashed
constexpr std::size_t max_zeros_after_id3 = 4096;

// ---------------------------------------------------------------------------
// Reading

struct File {
    int fd = -1;
    std::uint64_t size = 0;
    int steps = 0;

    std::uint64_t left(std::uint64_t offset) const { return offset < size ? size - offset : 0; }

    // Reads exactly `n` bytes at `offset`, all of them inside the file.
    bool read(std::uint64_t offset, void* out, std::size_t n) const
    {
        if (n > left(offset))
            return false;
        auto* to = static_cast<std::uint8_t*>(out);
        while (n > 0) {
            const ssize_t got = pread(fd, to, n, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            to += got;
            n -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }

    // One more thing walked; false past the cap, where the walk gives up.
    bool step() { return ++steps <= max_steps; }
};

void put_le64(std::uint8_t* p, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

bool same(const std::uint8_t* bytes, const char* id, std::size_t n = 4)
{
    return std::memcmp(bytes, id, n) == 0;
}

// ---------------------------------------------------------------------------
// What is hashed

struct Range {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct Ranges {
    std::array<Range, max_ranges> items{};
    std::size_t count = 0;

    bool add(std::uint64_t offset, std::uint64_t length)
    {
        if (count == items.size())
            return false;
        items[count++] = {offset, length};
        return true;
    }
    bool add(const Ranges& other)
    {
        for (std::size_t i = 0; i < other.count; ++i)
            if (!add(other.items[i].offset, other.items[i].length))
                return false;
        return true;
    }
};

struct Plan {
    AudioContainer container = AudioContainer::whole_file;
    Ranges ranges;
};

// ---------------------------------------------------------------------------
// Tags before and after the audio

// Past the ID3v2 tags that start at `at` (none, one or several in a row);
// empty when one is malformed or runs past the end of the file.
std::optional<std::uint64_t> skip_id3v2(File& file, std::uint64_t at)
{
    for (int tags = 0;; ++tags) {
        std::uint8_t h[10];
        if (!file.read(at, h, sizeof h) || !same(h, "ID3", 3))
            return at;
        if (tags == max_leading_tags || !file.step())
            return std::nullopt;
        const bool sizes_syncsafe = (h[6] | h[7] | h[8] | h[9]) < 0x80;
        if (h[3] < 2 || h[3] > 4 || h[4] == 0xFF || !sizes_syncsafe)
            return std::nullopt;
        const std::uint64_t body =
            std::uint64_t{h[6]} << 21 | std::uint64_t{h[7]} << 14 | std::uint64_t{h[8]} << 7 | h[9];
        const bool footer = h[3] == 4 && (h[5] & 0x10) != 0;
        const std::uint64_t total = 10 + body + (footer ? 10 : 0);
        if (total > file.left(at))
            return std::nullopt;
        at += total;
    }
}

// The size of an APEv2 tag whose footer ends at `end`, header included; 0
// for no tag there, empty for a footer that does not fit.
std::optional<std::uint64_t> apev2_size(const File& file, std::uint64_t begin, std::uint64_t end)
{
    std::uint8_t f[32];
    if (end - begin < sizeof f || !file.read(end - sizeof f, f, sizeof f) ||
        !same(f, "APETAGEX", 8))
        return 0;
    const std::uint64_t size = le32(f + 12);
    const bool has_header = (le32(f + 20) & 0x80000000u) != 0;
    const std::uint64_t total = size + (has_header ? 32 : 0);
    if (size < sizeof f || total > end - begin)
        return std::nullopt;
    std::uint8_t h[8];
    if (has_header && (!file.read(end - total, h, sizeof h) || !same(h, "APETAGEX", 8)))
        return std::nullopt;
    return total;
}

// The size of a Lyrics3v2 tag ending at `end`: 0 for none, empty for a
// malformed one.
std::optional<std::uint64_t> lyrics3_size(const File& file, std::uint64_t begin, std::uint64_t end)
{
    std::uint8_t f[15];
    if (end - begin < sizeof f || !file.read(end - sizeof f, f, sizeof f) ||
        !same(f + 6, "LYRICS200", 9))
        return 0;
    std::uint64_t size = 0;
    for (int i = 0; i < 6; ++i) {
        if (f[i] < '0' || f[i] > '9')
            return std::nullopt;
        size = size * 10 + (f[i] - '0');
    }
    const std::uint64_t total = size + sizeof f;
    std::uint8_t h[11];
    if (size < sizeof h || total > end - begin || !file.read(end - total, h, sizeof h) ||
        !same(h, "LYRICSBEGIN", 11))
        return std::nullopt;
    return total;
}

// The size of an ID3v2 tag with a footer ending at `end`: 0 for none, empty
// for a malformed one.
std::optional<std::uint64_t> appended_id3v2_size(const File& file, std::uint64_t begin,
                                                 std::uint64_t end)
{
    std::uint8_t f[10];
    if (end - begin < sizeof f || !file.read(end - sizeof f, f, sizeof f) || !same(f, "3DI", 3))
        return 0;
    if ((f[6] | f[7] | f[8] | f[9]) >= 0x80)
        return std::nullopt;
    const std::uint64_t body =
        std::uint64_t{f[6]} << 21 | std::uint64_t{f[7]} << 14 | std::uint64_t{f[8]} << 7 | f[9];
    const std::uint64_t total = body + 20;
    std::uint8_t h[3];
    if (total > end - begin || !file.read(end - total, h, sizeof h) || !same(h, "ID3", 3))
        return std::nullopt;
    return total;
}

// Where the audio in [begin, end) ends once the tags at its end are taken
// off, in whatever order they were appended; empty when one is malformed.
std::optional<std::uint64_t> end_without_tags(File& file, std::uint64_t begin, std::uint64_t end)
{
    for (int tags = 0;; ++tags) {
        std::uint8_t id3v1[3];
        std::uint64_t size = 0;
        if (end - begin >= 128 && file.read(end - 128, id3v1, sizeof id3v1) &&
            same(id3v1, "TAG", 3)) {
            size = 128;
        } else {
            for (auto* tag_size : {apev2_size, lyrics3_size, appended_id3v2_size}) {
                const auto found = tag_size(file, begin, end);
                if (!found)
                    return std::nullopt;
                if ((size = *found) > 0)
                    break;
            }
        }
        if (size == 0)
            return end;
        if (tags == max_trailing_tags || !file.step())
            return std::nullopt;
        end -= size;
    }
}

// ---------------------------------------------------------------------------
// FLAC

bool plan_flac(File& file, std::uint64_t at, Plan& plan)
{
    constexpr int streaminfo = 0, cuesheet = 5, picture = 6;
    plan.container = AudioContainer::flac;
    at += 4;  // "fLaC"
    for (bool first = true, last = false; !last; first = false) {
        std::uint8_t h[4];
        if (!file.step() || !file.read(at, h, sizeof h))
            return false;
        last = (h[0] & 0x80) != 0;
        const int type = h[0] & 0x7F;
        const std::uint64_t length = be24(h + 1);
        const std::uint64_t body = at + sizeof h;
        if (length > file.left(body) || first != (type == streaminfo) || type > picture ||
            (type == streaminfo && length != 34))
            return false;
        if ((type == streaminfo || type == cuesheet) && !plan.ranges.add(body, length))
            return false;
        at = body + length;
    }
    const auto end = end_without_tags(file, at, file.size);
    if (!end)
        return false;
    // The frames follow at once, each starting with its sync code.
    std::uint8_t sync[2];
    if (*end > at &&
        (!file.read(at, sync, sizeof sync) || sync[0] != 0xFF || (sync[1] & 0xFE) != 0xF8))
        return false;
    return plan.ranges.add(at, *end - at);
}

// ---------------------------------------------------------------------------
// Files that are their audio between tags: MPEG audio, WavPack, Monkey's Audio

bool plan_between_tags(File& file, AudioContainer container, std::uint64_t begin, Plan& plan)
{
    plan.container = container;
    const auto end = end_without_tags(file, begin, file.size);
    return end && *end > begin && plan.ranges.add(begin, *end - begin);
}

// An MPEG audio frame header, or ADTS's, at the start of `h`.
bool mpeg_sync(const std::uint8_t* h)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3;
    if (layer == 0)  // ADTS: MPEG-2/4 AAC
        return (h[1] & 0xF6) == 0xF0 && ((h[2] >> 2) & 0xF) < 13;
    const int bitrate = h[2] >> 4, rate = (h[2] >> 2) & 3;
    return version != 1 && bitrate != 15 && rate != 3;
}

// Past the zero bytes some writers leave between an ID3v2 tag and the first
// frame.
std::uint64_t skip_zeros(const File& file, std::uint64_t at)
{
    std::array<std::uint8_t, max_zeros_after_id3> window{};
    const std::size_t n =
        static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), file.left(at)));
    if (!file.read(at, window.data(), n))
        return at;
    const auto first = std::find_if(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(n),
                                    [](std::uint8_t b) { return b != 0; });
    return at + static_cast<std::uint64_t>(first - window.begin());
}

// ---------------------------------------------------------------------------
// WAV, RF64, RIFX, Wave64, AIFF: a list of chunks, of which the format and
// data chunks are hashed (format first, wherever each is).

struct ChunkShape {
    std::size_t id_bytes;  // 4, or a 16-byte GUID
    bool big_endian;       // 32-bit sizes, big-endian (RIFX, AIFF)
    bool wide_sizes;       // 64-bit little-endian sizes counting the header (Wave64)
    std::uint64_t align;   // chunks start on multiples of this from the first
    const std::uint8_t* format_id;
    const std::uint8_t* data_id;
    bool streamed_data;  // a data size of 0 or all ones runs to the end of the file
};

constexpr std::uint8_t w64_riff[16] = {'r',  'i',  'f',  'f',  0x2E, 0x91, 0xCF, 0x11,
                                       0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr std::uint8_t w64_wave[16] = {'w',  'a',  'v',  'e',  0xF3, 0xAC, 0xD3, 0x11,
                                       0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::uint8_t w64_fmt[16] = {'f',  'm',  't',  ' ',  0xF3, 0xAC, 0xD3, 0x11,
                                      0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::uint8_t w64_data[16] = {'d',  'a',  't',  'a',  0xF3, 0xAC, 0xD3, 0x11,
                                       0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
constexpr std::uint8_t riff_fmt[4] = {'f', 'm', 't', ' '};
constexpr std::uint8_t riff_data[4] = {'d', 'a', 't', 'a'};
constexpr std::uint8_t aiff_comm[4] = {'C', 'O', 'M', 'M'};
constexpr std::uint8_t aiff_ssnd[4] = {'S', 'S', 'N', 'D'};

constexpr ChunkShape riff_shape{4, false, false, 2, riff_fmt, riff_data, true};
constexpr ChunkShape rifx_shape{4, true, false, 2, riff_fmt, riff_data, true};
constexpr ChunkShape wave64_shape{16, false, true, 8, w64_fmt, w64_data, false};
constexpr ChunkShape aiff_shape{4, true, false, 2, aiff_comm, aiff_ssnd, false};

constexpr std::uint32_t all_ones = 0xFFFFFFFF;

// A chunk's header at `at`: its id and the size of its body as declared
// (all ones for RF64's "see ds64"); false when it does not fit in the file.
bool read_chunk_header(const File& file, const ChunkShape& shape, std::uint64_t at,
                       std::uint8_t* id, std::uint64_t& body_at, std::uint64_t& size)
{
    std::uint8_t h[24];
    const std::size_t header = shape.id_bytes + (shape.wide_sizes ? 8 : 4);
    if (!file.read(at, h, header))
        return false;
    std::memcpy(id, h, shape.id_bytes);
    const std::uint8_t* s = h + shape.id_bytes;
    if (shape.wide_sizes) {
        size = le64(s);
        if (size < header)
            return false;
        size -= header;
    } else {
        size = shape.big_endian ? be32(s) : le32(s);
    }
    body_at = at + header;
    return true;
}

// Walks the chunks from `at` until both the format and data chunks are
// found. `ds64_data` is RF64's 64-bit data size, when it has one.
bool plan_chunks(File& file, const ChunkShape& shape, std::uint64_t at,
                 std::optional<std::uint64_t> ds64_data, Plan& plan)
{
    std::optional<Range> format, data;
    while (!format || !data) {
        std::uint8_t id[16];
        std::uint64_t body = 0, size = 0;
        if (!file.step() || !read_chunk_header(file, shape, at, id, body, size))
            return false;
        const std::uint64_t left = file.left(body);
        if (std::memcmp(id, shape.data_id, shape.id_bytes) == 0) {
            if (data)
                return false;
            if (ds64_data && size == all_ones)
                size = *ds64_data;
            else if (shape.streamed_data && (size == 0 || size == all_ones))
                size = left;
            size = std::min(size, left);  // a file cut short: its audio is what is there
            data = Range{body, size};
        } else if (std::memcmp(id, shape.format_id, shape.id_bytes) == 0) {
            if (format || size > left)
                return false;
            format = Range{body, size};
        } else if (size > left || (ds64_data && size == all_ones)) {
            return false;
        }
        const std::uint64_t span = body - at + size;
        at += span + (shape.align - span % shape.align) % shape.align;
    }
    return plan.ranges.add(format->offset, format->length) &&
           plan.ranges.add(data->offset, data->length);
}

// RIFF, RIFX, RF64 and BW64 (RF64 and BW64 give the sizes past 4 GiB in a
// ds64 chunk that comes first).
bool plan_wav(File& file, const std::uint8_t* magic, Plan& plan)
{
    plan.container = AudioContainer::wav;
    if (same(magic, "RIFF"))
        return plan_chunks(file, riff_shape, 12, std::nullopt, plan);
    if (same(magic, "RIFX"))
        return plan_chunks(file, rifx_shape, 12, std::nullopt, plan);
    std::uint8_t ds64[8 + 24];
    if (!file.read(12, ds64, sizeof ds64) || !same(ds64, "ds64") || le32(ds64 + 4) < 24 ||
        le32(ds64 + 4) > file.left(20))
        return false;
    const std::uint64_t ds64_size = le32(ds64 + 4);
    return plan_chunks(file, riff_shape, 20 + ds64_size + (ds64_size & 1), le64(ds64 + 16), plan);
}

// ---------------------------------------------------------------------------
// MP4 / M4A

struct Box {
    std::uint8_t type[4];
    std::uint64_t at, body, end;
};

// The box at `at` inside a parent that ends at `parent_end`; false when it
// does not fit there. Only a top-level box may run to the end of the file
// with a size of 0.
bool read_box(File& file, std::uint64_t at, std::uint64_t parent_end, bool top_level, Box& box)
{
    std::uint8_t h[16];
    if (!file.step() || parent_end - at < 8 || !file.read(at, h, 8))
        return false;
    std::memcpy(box.type, h + 4, 4);
    std::uint64_t size = be32(h);
    box.at = at;
    box.body = at + 8;
    if (size == 1) {
        if (parent_end - at < 16 || !file.read(at + 8, h + 8, 8))
            return false;
        size = be64(h + 8);
        box.body = at + 16;
    } else if (size == 0 && top_level) {
        size = parent_end - at;
    }
    if (size < box.body - at || size > parent_end - at)
        return false;
    box.end = at + size;
    return true;
}

// Calls `visit` with each box in [at, end); false when one does not fit or
// `visit` says so.
template <typename Visit>
bool walk_boxes(File& file, std::uint64_t at, std::uint64_t end, bool top_level, Visit&& visit)
{
    while (at < end) {
        Box box{};
        if (!read_box(file, at, end, top_level, box) || !visit(box))
            return false;
        at = box.end;
    }
    return true;
}

// The one child of `parent` of the given type; false when there is none or more.
bool only_child(File& file, const Box& parent, const char* type, Box& child)
{
    int found = 0;
    const bool walked = walk_boxes(file, parent.body, parent.end, false, [&](const Box& box) {
        if (same(box.type, type) && found++ == 0)
            child = box;
        return true;
    });
    return walked && found == 1;
}

// A track's sample tables but the chunk offsets, in a fixed order.
bool plan_trak(File& file, const Box& trak, Ranges& tables)
{
    Box mdia{}, minf{}, stbl{};
    if (!only_child(file, trak, "mdia", mdia) || !only_child(file, mdia, "minf", minf) ||
        !only_child(file, minf, "stbl", stbl))
        return false;
    Box stsd{}, stts{}, stsc{}, sizes{};
    if (!only_child(file, stbl, "stsd", stsd) || !only_child(file, stbl, "stts", stts) ||
        !only_child(file, stbl, "stsc", stsc))
        return false;
    const bool has_stsz = only_child(file, stbl, "stsz", sizes);
    Box stz2{};
    const bool has_stz2 = only_child(file, stbl, "stz2", stz2);
    if (has_stsz == has_stz2)
        return false;
    if (has_stz2)
        sizes = stz2;
    for (const Box* box : {&stsd, &stts, &stsc, &sizes})
        if (!tables.add(box->at, box->end - box->at))
            return false;
    return true;
}

bool plan_moov(File& file, const Box& moov, Ranges& tables)
{
    int tracks = 0;
    const bool walked = walk_boxes(file, moov.body, moov.end, false, [&](const Box& box) {
        if (same(box.type, "mvex"))  // fragmented: the samples are described elsewhere
            return false;
        if (!same(box.type, "trak"))
            return true;
        ++tracks;
        return plan_trak(file, box, tables);
    });
    return walked && tracks > 0;
}

// Every track's sample tables (in the order of the tracks) and then the
// mdat boxes' contents (in file order), so a moov moved before or after the
// media keeps the fingerprint.
bool plan_mp4(File& file, Plan& plan)
{
    plan.container = AudioContainer::mp4;
    Ranges media;
    bool has_moov = false;
    const bool walked = walk_boxes(file, 0, file.size, true, [&](const Box& box) {
        if (same(box.type, "mdat"))
            return media.add(box.body, box.end - box.body);
        if (same(box.type, "moov")) {
            if (has_moov)
                return false;
            has_moov = true;
            return plan_moov(file, box, plan.ranges);
        }
        for (const char* skipped : {"ftyp", "free", "skip", "wide", "udta", "meta", "uuid", "pdin"})
            if (same(box.type, skipped))
                return true;
        return false;  // moof, sidx and the like, or something unknown
    });
    return walked && has_moov && media.count > 0 && plan.ranges.add(media);
}

// ---------------------------------------------------------------------------
// Choosing the container

bool plan_container(File& file, Plan& plan)
{
    std::uint8_t magic[16] = {};
    const bool whole_magic = file.read(0, magic, sizeof magic);
    if (whole_magic && same(magic + 8, "WAVE") &&
        (same(magic, "RIFF") || same(magic, "RIFX") || same(magic, "RF64") || same(magic, "BW64")))
        return plan_wav(file, magic, plan);
    if (whole_magic && std::memcmp(magic, w64_riff, 16) == 0) {
        std::uint8_t wave[16];
        plan.container = AudioContainer::wave64;
        return file.read(24, wave, sizeof wave) && std::memcmp(wave, w64_wave, 16) == 0 &&
               plan_chunks(file, wave64_shape, 40, std::nullopt, plan);
    }
    if (whole_magic && same(magic, "FORM") &&
        (same(magic + 8, "AIFF") || same(magic + 8, "AIFC"))) {
        plan.container = AudioContainer::aiff;
        return plan_chunks(file, aiff_shape, 12, std::nullopt, plan);
    }
    if (whole_magic && same(magic + 4, "ftyp"))
        return plan_mp4(file, plan);

    const auto start = skip_id3v2(file, 0);
    if (!start)
        return false;
    const std::uint64_t audio = *start > 0 ? skip_zeros(file, *start) : 0;
    std::uint8_t head[4];
    if (!file.read(audio, head, sizeof head))
        return false;
    if (same(head, "fLaC"))
        return plan_flac(file, audio, plan);
    if (same(head, "wvpk"))
        return plan_between_tags(file, AudioContainer::wavpack, audio, plan);
    if (same(head, "MAC "))
        return plan_between_tags(file, AudioContainer::monkeys_audio, audio, plan);
    if (mpeg_sync(head))
        return plan_between_tags(file, AudioContainer::mpeg, audio, plan);
    return false;
}

Plan plan_for(File& file)
{
    Plan plan;
    if (!plan_container(file, plan)) {
        plan = Plan{};
        plan.ranges.add(0, file.size);
    }
    return plan;
}

// ---------------------------------------------------------------------------
// Hashing

struct HashFree {
    void operator()(AVMurMur3* hash) const { av_free(hash); }
};

std::optional<std::string> hash_plan(const File& file, const Plan& plan)
{
    std::unique_ptr<AVMurMur3, HashFree> hash(av_murmur3_alloc());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < plan.ranges.count; ++i)
        total += plan.ranges.items[i].length;
    const std::size_t buffer_size =
        static_cast<std::size_t>(std::clamp<std::uint64_t>(total, 1, read_size));
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[buffer_size]);
    if (!hash || !buffer)
        return std::nullopt;
    av_murmur3_init(hash.get());
    for (std::size_t i = 0; i < plan.ranges.count; ++i) {
        const Range& range = plan.ranges.items[i];
        std::uint8_t length[8];
        put_le64(length, range.length);
        av_murmur3_update(hash.get(), length, sizeof length);
        for (std::uint64_t done = 0; done < range.length;) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(buffer_size, range.length - done));
            if (!file.read(range.offset + done, buffer.get(), n))
                return std::nullopt;
            av_murmur3_update(hash.get(), buffer.get(), n);
            done += n;
        }
    }
    std::uint8_t blob[audio_fingerprint_size];
    blob[0] = static_cast<std::uint8_t>(plan.container);
    blob[1] = audio_fingerprint_version;
    put_le64(blob + 2, total);
    av_murmur3_final(hash.get(), blob + 10);
    try {
        return std::string(reinterpret_cast<const char*>(blob), sizeof blob);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> audio_fingerprint(int fd)
{
    struct stat about {};
    if (fstat(fd, &about) != 0 || !S_ISREG(about.st_mode) || about.st_size < 0)
        return std::nullopt;
    File file{fd, static_cast<std::uint64_t>(about.st_size)};
    return hash_plan(file, plan_for(file));
}

std::optional<std::string> audio_fingerprint(const std::string& path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    auto fingerprint = audio_fingerprint(fd);
    close(fd);
    return fingerprint;
}

}  // namespace tonarium
