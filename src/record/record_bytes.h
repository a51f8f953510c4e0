// The bytes of a record as the results store keeps them, for the codec
// (record_codec.cpp) and the member table (record_members.cpp) only:
// unsigned numbers, lengths and counts as varints (seven bits a byte, low
// first), signed ones zigzagged into varints, doubles as their 64 bits
// little-endian, a bool or an optional's presence as one byte 0 or 1,
// strings as their length and bytes. A record inside the track record is
// stored as its members, in the order members() lists them here; the track
// record's own members are the rows of the member table.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "record/record_members.h"
#include "record/track_record.h"

namespace tonarium::record_bytes {

// The last enumerator of each enum a record holds: a stored number above it
// was written by another layout.
constexpr Verdict last_enumerator(Verdict)
{
    return Verdict::error;
}
constexpr Assessment last_enumerator(Assessment)
{
    return Assessment::genuine;
}
constexpr TraceCodec last_enumerator(TraceCodec)
{
    return TraceCodec::wma;
}
constexpr AacWindow last_enumerator(AacWindow)
{
    return AacWindow::kbd;
}
constexpr BitrateClass last_enumerator(BitrateClass)
{
    return BitrateClass::high;
}
static_assert(static_cast<std::size_t>(last_enumerator(Verdict{})) + 1 == verdict_table.size());
static_assert(static_cast<std::size_t>(last_enumerator(Assessment{})) + 1 ==
              assessment_table.size());

// Appends a record's members as bytes.
class ByteWriter {
public:
    std::string bytes;

    void varint(std::uint64_t n)
    {
        for (; n >= 0x80; n >>= 7)
            bytes.push_back(static_cast<char>(n | 0x80));
        bytes.push_back(static_cast<char>(n));
    }
    void real(double value)
    {
        const auto n = std::bit_cast<std::uint64_t>(value);
        char little_endian[8];
        for (int i = 0; i < 8; ++i)
            little_endian[i] = static_cast<char>(n >> (8 * i));
        bytes.append(little_endian, 8);
    }
    void flag(bool value) { bytes.push_back(value ? 1 : 0); }
    bool present(bool has)
    {
        flag(has);
        return has;
    }
    void whole(int n)
    {
        const auto u = static_cast<std::uint64_t>(static_cast<std::int64_t>(n));
        varint((u << 1) ^ (n < 0 ? ~std::uint64_t{0} : 0));
    }
    void whole(unsigned n) { varint(n); }
    template <class Enum>
    void enumerator(Enum value, Enum)
    {
        varint(static_cast<std::uint64_t>(value));
    }
    void text(const std::string& s)
    {
        varint(s.size());
        bytes.append(s);
    }
    void texts(const std::vector<std::string>& list)
    {
        varint(list.size());
        for (const std::string& s : list)
            text(s);
    }
};

// Reads what ByteWriter wrote, each value checked against what it may hold.
// The first fault marks the bytes stale and ends the reading: every read
// after it fails at once and gives zero, false or empty.
class ByteReader {
public:
    explicit ByteReader(const std::string& stored)
        : at_(reinterpret_cast<const unsigned char*>(stored.data())), end_(at_ + stored.size())
    {
    }

    // Every byte read, and no fault.
    bool whole_record() const { return ok_ && at_ == end_; }

    std::uint64_t varint()
    {
        std::uint64_t n = 0;
        for (int shift = 0; shift < 64 && at_ != end_; shift += 7) {
            const unsigned byte = *at_++;
            n |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if (byte < 0x80) {
                // A last byte of 0 after the first is a longer form than the
                // writer makes; past 64 bits is no number at all.
                if ((byte == 0 && shift > 0) || (shift == 63 && byte > 1))
                    break;
                return n;
            }
        }
        fail();
        return 0;
    }
    void real(double& value)
    {
        if (left() < 8) {
            fail();
            value = 0.0;
            return;
        }
        std::uint64_t n = 0;
        for (int i = 0; i < 8; ++i)
            n |= static_cast<std::uint64_t>(at_[i]) << (8 * i);
        at_ += 8;
        value = std::bit_cast<double>(n);
    }
    void flag(bool& value) { value = present(false); }
    // A byte 0 or 1.
    bool present(bool)
    {
        if (at_ == end_ || *at_ > 1) {
            fail();
            return false;
        }
        return *at_++ == 1;
    }
    void whole(int& n)
    {
        const std::uint64_t u = varint();
        const auto value = static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
        n = static_cast<int>(
            checked(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    }
    void whole(unsigned& n)
    {
        n = static_cast<unsigned>(bounded(std::numeric_limits<unsigned>::max()));
    }
    template <class Enum>
    void enumerator(Enum& value, Enum last)
    {
        value = static_cast<Enum>(bounded(static_cast<std::uint64_t>(last)));
    }
    void text(std::string& s)
    {
        const std::uint64_t size = within_left();
        s.assign(reinterpret_cast<const char*>(at_), size);
        at_ += size;
    }
    // Each string takes at least its length's byte, so a count above the
    // bytes left is no list this layout wrote (and is not allocated for).
    void texts(std::vector<std::string>& list)
    {
        const std::uint64_t count = within_left();
        list.clear();
        list.reserve(count);
        for (std::uint64_t i = 0; i < count && ok_; ++i)
            text(list.emplace_back());
    }

private:
    const unsigned char* at_;
    const unsigned char* end_;
    bool ok_ = true;

    std::uint64_t left() const { return static_cast<std::uint64_t>(end_ - at_); }
    void fail()
    {
        ok_ = false;
        at_ = end_;
    }
    std::int64_t checked(std::int64_t n, std::int64_t low, std::int64_t high)
    {
        if (n >= low && n <= high)
            return n;
        fail();
        return 0;
    }
    std::uint64_t bounded(std::uint64_t high)
    {
        const std::uint64_t n = varint();
        if (n <= high)
            return n;
        fail();
        return 0;
    }
    // A length or count no greater than the bytes left after it.
    std::uint64_t within_left()
    {
        const std::uint64_t n = varint();
        if (n <= left())
            return n;
        fail();
        return 0;
    }
};

// R is T, or T const when writing.
template <class R, class T>
concept same_record = std::same_as<std::remove_const_t<R>, T>;

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

// One value of whatever type, in or out: the one place a member's type
// picks its encoding. A record's own members are read where they are
// declared (members() below).
template <class Io, class T>
void item(Io& io, T& value)
{
    using Plain = std::remove_const_t<T>;
    if constexpr (std::is_enum_v<Plain>) {
        io.enumerator(value, last_enumerator(Plain{}));
    } else if constexpr (is_optional<Plain>) {
        if (io.present(value.has_value())) {
            if constexpr (!std::is_const_v<T>)
                value.emplace();
            item(io, *value);
        } else if constexpr (!std::is_const_v<T>) {
            value.reset();
        }
    } else if constexpr (std::is_same_v<Plain, double>) {
        io.real(value);
    } else if constexpr (std::is_same_v<Plain, bool>) {
        io.flag(value);
    } else if constexpr (std::is_same_v<Plain, int> || std::is_same_v<Plain, unsigned>) {
        io.whole(value);
    } else if constexpr (std::is_same_v<Plain, std::uint64_t>) {
        if constexpr (std::is_const_v<T>)
            io.varint(value);
        else
            value = io.varint();
    } else if constexpr (std::is_same_v<Plain, std::string>) {
        io.text(value);
    } else if constexpr (std::is_same_v<Plain, std::vector<std::string>>) {
        io.texts(value);
    } else {
        members(io, value);
    }
}

template <class Io, class... T>
void fields(Io& io, T&... values)
{
    (item(io, values), ...);
}

// Each record's members in the order they are stored: the one list both
// directions read. A member added, removed or reordered here is a new
// layout (record_layout_version).
template <class Io, same_record<Measurements> M>
void members(Io& io, M& m)
{
    fields(io, m.hi_boundary_freq, m.lo_boundary_freq, m.hi_cut_freq, m.lo_cut_freq,
           m.max_probable_boundary_freq, m.phase_nonlinearity, m.boundary_total_ratio,
           m.cut_total_ratio);
}

template <class Io, same_record<SourceSummary> S>
void members(Io& io, S& s)
{
    fields(io, s.codec, s.sample_rate, s.channels, s.bits, s.seconds);
}

template <class Io, same_record<TraceGrid> G>
void members(Io& io, G& g)
{
    fields(io, g.codec, g.offset, g.window);
}

template <class Io, same_record<TraceReport> R>
void members(Io& io, R& r)
{
    fields(io, r.grid, r.score, r.threshold, r.detected, r.grid_zero_share, r.reference_zero_share,
           r.bitrate_class, r.source_rate);
}

template <class Io, same_record<ContentProfile> C>
void members(Io& io, C& c)
{
    fields(io, c.seconds, c.silent, c.peak_dbfs, c.bandwidth_hz, c.wall, c.rounding_above);
}

template <class Io, same_record<Md5Check> C>
void members(Io& io, C& c)
{
    fields(io, c.stored, c.decoded, c.matches);
}

template <class Io, same_record<HiresFindings> H>
void members(Io& io, H& h)
{
    fields(io, h.container_bits, h.bits_used, h.sample_rate, h.content_to_hz, h.source_rate,
           h.image_db);
}

template <class Io, same_record<LossyClaim> C>
void members(Io& io, C& c)
{
    fields(io, c.codec, c.declared_kbps, c.content_to_hz, c.source_kbps);
}

template <class Io, same_record<ImageTrack> I>
void members(Io& io, I& i)
{
    fields(io, i.cue, i.number, i.title, i.performer, i.start, i.length);
}

template <class Io, same_record<SetEvidence> E>
void members(Io& io, E& e)
{
    fields(io, e.set_score_mpeg, e.set_score_cdda);
}

// A member of the track record stored as its type says, for a row of the
// member table.
template <auto Member>
constexpr tonarium::StoredMember kept()
{
    return {[](ByteWriter& out, const TrackRecord& t) { item(out, t.*Member); },
            [](ByteReader& in, TrackRecord& t) { item(in, t.*Member); }};
}

}  // namespace tonarium::record_bytes
