#include "scan/record_codec.h"

#include <bit>
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan/record_version.h"
#include "scan/scan_options.h"

namespace tonarium {

namespace {

// CBOR keeps strings as the bytes they are (no UTF-8 check either way), and
// every double goes in as its 64 bits, so infinities and not-a-numbers
// survive with their signs and payloads.
using json = nlohmann::json;

json bits(double value)
{
    return std::bit_cast<std::uint64_t>(value);
}

json maybe(const auto& value, auto encode)
{
    return value ? encode(*value) : json(nullptr);
}

json measurements_value(const Measurements& m)
{
    return {{"hi_boundary", bits(m.hi_boundary_freq)},
            {"lo_boundary", bits(m.lo_boundary_freq)},
            {"hi_cut", bits(m.hi_cut_freq)},
            {"lo_cut", bits(m.lo_cut_freq)},
            {"max_probable_boundary", bits(m.max_probable_boundary_freq)},
            {"phase_nonlinearity", bits(m.phase_nonlinearity)},
            {"boundary_total_ratio", bits(m.boundary_total_ratio)},
            {"cut_total_ratio", bits(m.cut_total_ratio)}};
}

json source_value(const SourceSummary& s)
{
    return {{"codec", s.codec},
            {"sample_rate", s.sample_rate},
            {"channels", s.channels},
            {"bits", s.bits},
            {"seconds", bits(s.seconds)}};
}

json grid_value(const TraceGrid& g)
{
    return {{"codec", static_cast<int>(g.codec)},
            {"offset", g.offset},
            {"window", maybe(g.window, [](AacWindow w) { return json(static_cast<int>(w)); })}};
}

json traces_value(const TraceReport& r)
{
    return {{"grid", maybe(r.grid, grid_value)},
            {"score", bits(r.score)},
            {"threshold", bits(r.threshold)},
            {"detected", r.detected},
            {"grid_zero_share", bits(r.grid_zero_share)},
            {"reference_zero_share", bits(r.reference_zero_share)},
            {"bitrate_class", static_cast<int>(r.bitrate_class)}};
}

json content_value(const ContentProfile& c)
{
    return {{"seconds", bits(c.seconds)},
            {"silent", c.silent},
            {"peak_dbfs", bits(c.peak_dbfs)},
            {"bandwidth_hz", maybe(c.bandwidth_hz, bits)},
            {"wall", c.wall}};
}

json md5_value(const Md5Check& c)
{
    return {{"stored", c.stored}, {"decoded", c.decoded}, {"matches", c.matches}};
}

json hires_value(const HiresFindings& h)
{
    return {{"container_bits", h.container_bits},
            {"bits_used", h.bits_used},
            {"sample_rate", h.sample_rate},
            {"content_to_hz", maybe(h.content_to_hz, bits)},
            {"source_rate", maybe(h.source_rate, [](std::uint32_t r) { return json(r); })},
            {"image_db", maybe(h.image_db, bits)}};
}

json claim_value(const LossyClaim& c)
{
    return {{"codec", c.codec},
            {"declared_kbps", bits(c.declared_kbps)},
            {"content_to_hz", maybe(c.content_to_hz, bits)},
            {"source_kbps", maybe(c.source_kbps, [](int k) { return json(k); })}};
}

// Thrown inside the decoder only, and caught at its top: the record is stale.
struct Stale {};

// Reads one object's members, each once; an object with members left unread
// was written by another layout.
class Members {
public:
    explicit Members(const json& object) : object_(object)
    {
        if (!object.is_object())
            throw Stale{};
    }
    const json& operator[](const char* key)
    {
        const auto found = object_.find(key);
        if (found == object_.end())
            throw Stale{};
        ++read_;
        return *found;
    }
    void done() const
    {
        if (read_ != object_.size())
            throw Stale{};
    }

private:
    const json& object_;
    std::size_t read_ = 0;
};

std::string text(const json& value)
{
    if (!value.is_string())
        throw Stale{};
    return value.get<std::string>();
}

double real(const json& value)
{
    if (!value.is_number_unsigned())
        throw Stale{};
    return std::bit_cast<double>(value.get<std::uint64_t>());
}

bool flag(const json& value)
{
    if (!value.is_boolean())
        throw Stale{};
    return value.get<bool>();
}

std::int64_t whole(const json& value, std::int64_t low, std::int64_t high)
{
    if (!value.is_number_integer())
        throw Stale{};
    const std::int64_t n = value.get<std::int64_t>();
    if (n < low || n > high)
        throw Stale{};
    return n;
}

template <class Enum>
Enum enumerator(const json& value, Enum last)
{
    return static_cast<Enum>(whole(value, 0, static_cast<int>(last)));
}

template <class Decode>
auto optional_of(const json& value, Decode decode) -> std::optional<decltype(decode(value))>
{
    if (value.is_null())
        return std::nullopt;
    return decode(value);
}

Measurements measurements_from(const json& value)
{
    Members m(value);
    Measurements out;
    out.hi_boundary_freq = real(m["hi_boundary"]);
    out.lo_boundary_freq = real(m["lo_boundary"]);
    out.hi_cut_freq = real(m["hi_cut"]);
    out.lo_cut_freq = real(m["lo_cut"]);
    out.max_probable_boundary_freq = real(m["max_probable_boundary"]);
    out.phase_nonlinearity = real(m["phase_nonlinearity"]);
    out.boundary_total_ratio = real(m["boundary_total_ratio"]);
    out.cut_total_ratio = real(m["cut_total_ratio"]);
    m.done();
    return out;
}

SourceSummary source_from(const json& value)
{
    Members m(value);
    SourceSummary out;
    out.codec = text(m["codec"]);
    out.sample_rate = static_cast<std::uint32_t>(whole(m["sample_rate"], 0, UINT32_MAX));
    out.channels = static_cast<unsigned>(whole(m["channels"], 0, UINT32_MAX));
    out.bits = static_cast<int>(whole(m["bits"], INT32_MIN, INT32_MAX));
    out.seconds = real(m["seconds"]);
    m.done();
    return out;
}

TraceGrid grid_from(const json& value)
{
    Members m(value);
    TraceGrid out;
    out.codec = enumerator(m["codec"], TraceCodec::mp3);
    out.offset = static_cast<int>(whole(m["offset"], INT32_MIN, INT32_MAX));
    out.window = optional_of(m["window"], [](const json& w) { return enumerator(w, AacWindow::kbd); });
    m.done();
    return out;
}

TraceReport traces_from(const json& value)
{
    Members m(value);
    TraceReport out;
    out.grid = optional_of(m["grid"], grid_from);
    out.score = real(m["score"]);
    out.threshold = real(m["threshold"]);
    out.detected = flag(m["detected"]);
    out.grid_zero_share = real(m["grid_zero_share"]);
    out.reference_zero_share = real(m["reference_zero_share"]);
    out.bitrate_class = enumerator(m["bitrate_class"], BitrateClass::high);
    m.done();
    return out;
}

ContentProfile content_from(const json& value)
{
    Members m(value);
    ContentProfile out;
    out.seconds = real(m["seconds"]);
    out.silent = flag(m["silent"]);
    out.peak_dbfs = real(m["peak_dbfs"]);
    out.bandwidth_hz = optional_of(m["bandwidth_hz"], real);
    out.wall = flag(m["wall"]);
    m.done();
    return out;
}

Md5Check md5_from(const json& value)
{
    Members m(value);
    Md5Check out;
    out.stored = text(m["stored"]);
    out.decoded = text(m["decoded"]);
    out.matches = flag(m["matches"]);
    m.done();
    return out;
}

HiresFindings hires_from(const json& value)
{
    Members m(value);
    HiresFindings out;
    out.container_bits = static_cast<int>(whole(m["container_bits"], INT32_MIN, INT32_MAX));
    out.bits_used = static_cast<int>(whole(m["bits_used"], INT32_MIN, INT32_MAX));
    out.sample_rate = static_cast<std::uint32_t>(whole(m["sample_rate"], 0, UINT32_MAX));
    out.content_to_hz = optional_of(m["content_to_hz"], real);
    out.source_rate = optional_of(m["source_rate"], [](const json& r) {
        return static_cast<std::uint32_t>(whole(r, 0, UINT32_MAX));
    });
    out.image_db = optional_of(m["image_db"], real);
    m.done();
    return out;
}

LossyClaim claim_from(const json& value)
{
    Members m(value);
    LossyClaim out;
    out.codec = text(m["codec"]);
    out.declared_kbps = real(m["declared_kbps"]);
    out.content_to_hz = optional_of(m["content_to_hz"], real);
    out.source_kbps = optional_of(m["source_kbps"], [](const json& k) {
        return static_cast<int>(whole(k, INT32_MIN, INT32_MAX));
    });
    m.done();
    return out;
}

TrackRecord record_from(const json& value)
{
    Members m(value);
    if (whole(m["layout"], 0, INT32_MAX) != record_layout_version)
        throw Stale{};
    TrackRecord out;
    out.path = text(m["path"]);
    out.album = text(m["album"]);
    out.name = text(m["name"]);
    out.verdict = enumerator(m["verdict"], Verdict::error);
    out.percent = optional_of(m["percent"], [](const json& p) {
        return static_cast<int>(whole(p, INT32_MIN, INT32_MAX));
    });
    out.measurements = optional_of(m["measurements"], measurements_from);
    out.source = optional_of(m["source"], source_from);
    const json& notes = m["notes"];
    if (!notes.is_array())
        throw Stale{};
    for (const json& note : notes)
        out.notes.push_back(text(note));
    out.error = text(m["error"]);
    out.complete = flag(m["complete"]);
    Members evidence(m["evidence"]);
    out.evidence.set_score_mpeg = real(evidence["mpeg"]);
    out.evidence.set_score_cdda = real(evidence["cdda"]);
    evidence.done();
    out.picture = optional_of(m["picture"], text);
    out.traces = optional_of(m["traces"], traces_from);
    out.md5 = optional_of(m["md5"], md5_from);
    out.lossy_mode = text(m["lossy_mode"]);
    out.hires = optional_of(m["hires"], hires_from);
    out.claim = optional_of(m["claim"], claim_from);
    out.content = optional_of(m["content"], content_from);
    out.assessment = enumerator(m["assessment"], Assessment::genuine);
    out.reason = text(m["reason"]);
    out.read_problem = text(m["read_problem"]);
    m.done();
    return out;
}

}  // namespace

std::string stored_record(const TrackRecord& t)
{
    const json object{
        {"layout", record_layout_version},
        {"path", t.path},
        {"album", t.album},
        {"name", t.name},
        {"verdict", static_cast<int>(t.verdict)},
        {"percent", maybe(t.percent, [](int p) { return json(p); })},
        {"measurements", maybe(t.measurements, measurements_value)},
        {"source", maybe(t.source, source_value)},
        {"notes", t.notes},
        {"error", t.error},
        {"complete", t.complete},
        {"evidence",
         {{"mpeg", bits(t.evidence.set_score_mpeg)}, {"cdda", bits(t.evidence.set_score_cdda)}}},
        {"picture", maybe(t.picture, [](const std::string& p) { return json(p); })},
        {"traces", maybe(t.traces, traces_value)},
        {"md5", maybe(t.md5, md5_value)},
        {"lossy_mode", t.lossy_mode},
        {"hires", maybe(t.hires, hires_value)},
        {"claim", maybe(t.claim, claim_value)},
        {"content", maybe(t.content, content_value)},
        {"assessment", static_cast<int>(t.assessment)},
        {"reason", t.reason},
        {"read_problem", t.read_problem},
    };
    const std::vector<std::uint8_t> bytes = json::to_cbor(object);
    return std::string(bytes.begin(), bytes.end());
}

std::optional<TrackRecord> record_from_stored(const std::string& stored)
{
    try {
        const json object = json::from_cbor(stored, true, false);
        if (object.is_discarded())
            return std::nullopt;
        return record_from(object);
    } catch (const Stale&) {
        return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

std::string record_producer()
{
    return std::string(scan_version_text) + "; record " + std::to_string(record_layout_version) +
           "; analysis " + std::to_string(analysis_version) + "; traces " +
           std::to_string(traces_version) + "; content " + std::to_string(content_version) +
           "; assessment " + std::to_string(assessment_version) + "; reading " +
           std::to_string(reading_version);
}

}  // namespace tonarium
