/*
 * Holds the ordered table behind both the printed and the stored form of a track record. A row can
 * give a JSON name, a CSV name, a function that makes the value, a test that an optional part is
 * there with the members inside it, and a pair of functions that store the member. Printing and
 * storing share the row order, so moving a row can change both. The small makers at the top pick
 * each value's kind, and the accessors after them reach into the record's optional parts once the
 * row's test has passed.
 */
#include "record/record_members.h"

#include <array>
#include <optional>
#include <utility>

#include "output/escaped_text.h"
#include "record/finding_words.h"
#include "record/record_bytes.h"

namespace tonarium {

namespace {

using Kind = MemberValue::Kind;
using View = const RecordView&;

// Relies on a default MemberValue being of the null kind.
MemberValue null_value()
{
    return {};
}

// Not the same as null: the member is left out altogether, name included. Only the JSON row for
// "cached" uses it.
MemberValue omitted()
{
    return {.kind = Kind::omitted};
}

MemberValue flag(bool b)
{
    return {.kind = Kind::flag, .flag = b};
}

MemberValue whole(std::int64_t n)
{
    return {.kind = Kind::whole, .whole = n};
}

// Kept apart from whole() so that an unsigned 64-bit value, such as a track's start frame, is
// never squeezed through a signed type.
MemberValue natural(std::uint64_t n)
{
    return {.kind = Kind::natural, .natural = n};
}

// Infinities and not-a-numbers pass through unchanged; showing them as null or an empty cell is
// left to the printing side.
MemberValue real(double x)
{
    return {.kind = Kind::real, .real = x};
}

// Does no escaping, so words that come from a file's name or tags belong in escaped() instead.
MemberValue text(std::string s)
{
    return {.kind = Kind::text, .text = std::move(s)};
}

// Every text that can hold a file's words (FFmpeg's messages quote names
// and tags) is escaped as a path is, so `jq -r` prints it safely too.
MemberValue escaped(const std::string& s)
{
    return text(escaped_text(s));
}

// Null for an empty text.
MemberValue escaped_or_null(const std::string& s)
{
    return s.empty() ? null_value() : escaped(s);
}

// For the program's own words, which need no escaping: the empty name of BitrateClass::none
// becomes null here.
MemberValue text_or_null(const std::string& s)
{
    return s.empty() ? null_value() : text(s);
}

// Tests presence, not value: an optional holding 0.0 is printed as 0.0, and only an empty one as
// null.
template <class T>
MemberValue real_or_null(const std::optional<T>& x)
{
    return x ? real(*x) : null_value();
}

// As above, a percent of 0 stays 0 and is not taken for a missing one.
template <class T>
MemberValue whole_or_null(const std::optional<T>& n)
{
    return n ? whole(*n) : null_value();
}

// This and the accessors below dereference an optional without testing it. They may be called only
// for a record that passed the matching has_ function, which the parent row in the track table
// carries beside the nested members. The reference points into the record, so nothing is copied.
const Measurements& measured(View v)
{
    return *v.record.measurements;
}

const SourceSummary& source(View v)
{
    return *v.record.source;
}

const TraceReport& traces(View v)
{
    return *v.record.traces;
}

const ContentProfile& content(View v)
{
    return *v.record.content;
}

const HiresFindings& hires(View v)
{
    return *v.record.hires;
}

const LossyClaim& claim(View v)
{
    return *v.record.claim;
}

const ImageTrack& image(View v)
{
    return *v.record.image_track;
}

// The eight measurements of `tonarium`'s verbose report. A ratio of a
// detector that never fired is not finite: null, an empty cell.
constexpr std::array<RecordMember, 8> measurement_members{{
    {"hi_boundary_freq", "hi_boundary_freq",
     [](View v) { return real(measured(v).hi_boundary_freq); }},
    {"lo_boundary_freq", "lo_boundary_freq",
     [](View v) { return real(measured(v).lo_boundary_freq); }},
    {"hi_cut_freq", "hi_cut_freq", [](View v) { return real(measured(v).hi_cut_freq); }},
    {"lo_cut_freq", "lo_cut_freq", [](View v) { return real(measured(v).lo_cut_freq); }},
    {"max_probable_boundary_freq", "max_probable_boundary_freq",
     [](View v) { return real(measured(v).max_probable_boundary_freq); }},
    {"phase_nonlinearity", "phase_nonlinearity",
     [](View v) { return real(measured(v).phase_nonlinearity); }},
    {"boundary_total_ratio", "boundary_total_ratio",
     [](View v) { return real(measured(v).boundary_total_ratio); }},
    {"cut_total_ratio", "cut_total_ratio",
     [](View v) { return real(measured(v).cut_total_ratio); }},
}};

// The codec name is escaped because it is text that came with the file; the numbers go out as they
// are.
constexpr std::array<RecordMember, 5> source_members{{
    {"codec", "codec", [](View v) { return escaped(source(v).codec); }},
    {"sample_rate", "sample_rate", [](View v) { return natural(source(v).sample_rate); }},
    {"channels", "channels", [](View v) { return natural(source(v).channels); }},
    {"bits", "bits", [](View v) { return whole(source(v).bits); }},
    {"seconds", "seconds", [](View v) { return real(source(v).seconds); }},
}};

// Codec and offset come through detected_codec and detected_offset instead of from the grid
// itself, which may be empty. The source rate is a plain number here, with 0 for none, so it is
// tested by value and printed as null; the one in the hi-res findings is an optional. Rows with a
// null second name are in JSON only.
constexpr std::array<RecordMember, 7> trace_members{{
    {"codec", "traces_codec",
     [](View v) { return text(trace_codec_name(detected_codec(traces(v)))); }},
    {"offset", "traces_offset", [](View v) { return whole(detected_offset(traces(v))); }},
    {"score", "traces_score", [](View v) { return real(traces(v).score); }},
    {"threshold", nullptr, [](View v) { return real(traces(v).threshold); }},
    {"detected", "traces_detected", [](View v) { return flag(traces(v).detected); }},
    {"resampled_from", nullptr,
     [](View v) { return traces(v).source_rate ? natural(traces(v).source_rate) : null_value(); }},
    {"bitrate_class", "traces_bitrate_class",
     [](View v) { return text_or_null(bitrate_class_name(traces(v).bitrate_class)); }},
}};

// No row has a CSV name, so the whole content profile appears in JSON only. The bandwidth is an
// optional and prints as null when none was found.
constexpr std::array<RecordMember, 6> content_members{{
    {"seconds", nullptr, [](View v) { return real(content(v).seconds); }},
    {"silent", nullptr, [](View v) { return flag(content(v).silent); }},
    {"peak_dbfs", nullptr,
     [](View v) { return real(content(v).peak_dbfs); }},  // null for no sample above zero
    {"bandwidth_hz", nullptr, [](View v) { return real_or_null(content(v).bandwidth_hz); }},
    {"wall", nullptr, [](View v) { return flag(content(v).wall); }},
    {"rounding_above", nullptr, [](View v) { return flag(content(v).rounding_above); }},
}};

// JSON gives both signatures; CSV only whether they match.
constexpr std::array<RecordMember, 4> md5_members{{
    {"stored", nullptr, [](View v) { return text(v.record.md5->stored); }},
    {"decoded", nullptr, [](View v) { return text(v.record.md5->decoded); }},
    {"matches", nullptr, [](View v) { return flag(v.record.md5->matches); }},
    {nullptr, "md5", [](View v) { return text(v.record.md5->matches ? "match" : "mismatch"); }},
}};

// CSV has the depth used before the declared one, JSON after it.
constexpr std::array<RecordMember, 8> hires_members{{
    {nullptr, "bits_used", [](View v) { return whole(hires(v).bits_used); }},
    {"container_bits", "container_bits", [](View v) { return whole(hires(v).container_bits); }},
    {"bits_used", nullptr, [](View v) { return whole(hires(v).bits_used); }},
    {"padded", nullptr, [](View v) { return flag(hires(v).padded()); }},
    {"content_to_hz", "hires_content_to_hz",
     [](View v) { return real_or_null(hires(v).content_to_hz); }},
    {"upsampled", nullptr, [](View v) { return flag(hires(v).upsampled()); }},
    {"source_rate", "source_rate",
     [](View v) { return hires(v).source_rate ? natural(*hires(v).source_rate) : null_value(); }},
    {"image_db", "image_db", [](View v) { return real_or_null(hires(v).image_db); }},
}};

// CSV has no nesting, so a name used in two groups needs a prefix there: content_to_hz is
// claim_content_to_hz in this group and hires_content_to_hz in the hi-res one.
constexpr std::array<RecordMember, 3> claim_members{{
    {"declared_kbps", "declared_kbps", [](View v) { return real(claim(v).declared_kbps); }},
    {"content_to_hz", "claim_content_to_hz",
     [](View v) { return real_or_null(claim(v).content_to_hz); }},
    {"source_kbps", "source_kbps", [](View v) { return whole_or_null(claim(v).source_kbps); }},
}};

// Title and performer are escaped, as they are the cue's own words; an empty one is printed as an
// empty text, not as null. Start and length are in frames.
constexpr std::array<RecordMember, 6> image_track_members{{
    {"number", "track_number", [](View v) { return whole(image(v).number); }},
    {"title", "track_title", [](View v) { return escaped(image(v).title); }},
    {"performer", "track_performer", [](View v) { return escaped(image(v).performer); }},
    {"start", "track_start", [](View v) { return natural(image(v).start); }},
    {"length", "track_length", [](View v) { return natural(image(v).length); }},
    {"cue", nullptr,
     [](View v) {
         // The marker word is not a path and goes out as it stands; any other cue is a path and is
         // escaped like one.
         return image(v).cue == "embedded" ? text(image(v).cue) : escaped(image(v).cue);
     }},
}};

// Each note is escaped by itself, so the list keeps its divisions. A record without notes gives an
// empty list, not null.
MemberValue notes(View v)
{
    MemberValue value{.kind = Kind::texts};
    for (const std::string& note : v.record.notes)
        value.texts.push_back(escaped_text(note));
    return value;
}

// Shared by the CSV row and the JSON row, which stand at different places in the table, so both
// print the same value.
MemberValue picture(View v)
{
    return v.record.picture ? escaped(*v.record.picture) : null_value();
}

using record_bytes::kept;

// This and the tests below guard the accessors above: each one answers for the optional that its
// accessor dereferences. They are plain functions so that the constexpr table can hold their
// addresses.
bool has_measurements(const TrackRecord& t)
{
    return t.measurements.has_value();
}

bool has_source(const TrackRecord& t)
{
    return t.source.has_value();
}

bool has_traces(const TrackRecord& t)
{
    return t.traces.has_value();
}

bool has_content(const TrackRecord& t)
{
    return t.content.has_value();
}

bool has_md5(const TrackRecord& t)
{
    return t.md5.has_value();
}

bool has_hires(const TrackRecord& t)
{
    return t.hires.has_value();
}

bool has_claim(const TrackRecord& t)
{
    return t.claim.has_value();
}

bool has_image_track(const TrackRecord& t)
{
    return t.image_track.has_value();
}

using T = TrackRecord;

// A null name keeps a row out of that output, and a row with neither name, such as the one for
// evidence, is only stored. A row without kept<> is only printed. A member printed by two rows, as
// the picture is, has kept<> on just one of them, or it would be stored twice. Adding, removing or
// moving a row with kept<> changes the stored bytes and needs a new record_layout_version, or old
// records would be read into the wrong members. The array size must match the rows: a larger one
// would compile and leave blank rows at the end.
constexpr std::array<RecordMember, 32> track_member_table{{
    {"type", nullptr, [](View) { return text("track"); }},
    {"assessment",
     "assessment",
     [](View v) { return text(assessment_name(v.record.assessment)); },
     nullptr,
     {},
     kept<&T::assessment>()},
    {"reason",
     "reason",
     [](View v) { return escaped(v.record.reason); },
     nullptr,
     {},
     kept<&T::reason>()},
    {"path", "path", [](View v) { return escaped(v.record.path); }, nullptr, {}, kept<&T::path>()},
    {"album",
     "album",
     [](View v) { return escaped(v.record.album); },
     nullptr,
     {},
     kept<&T::album>()},
    {nullptr, nullptr, nullptr, nullptr, {}, kept<&T::name>()},
    {"verdict",
     "verdict",
     [](View v) { return text(verdict_name(v.record.verdict)); },
     nullptr,
     {},
     kept<&T::verdict>()},
    {"percent",
     "percent",
     [](View v) { return whole_or_null(v.record.percent); },
     nullptr,
     {},
     kept<&T::percent>()},
    {nullptr, nullptr, nullptr, nullptr, {}, kept<&T::evidence>()},
    {"measurements", nullptr, nullptr, has_measurements, measurement_members,
     kept<&T::measurements>()},
    {"source", nullptr, nullptr, has_source, source_members, kept<&T::source>()},
    {"complete",
     "complete",
     [](View v) { return flag(v.record.complete); },
     nullptr,
     {},
     kept<&T::complete>()},
    {"notes", "notes", notes, nullptr, {}, kept<&T::notes>()},
    {"error",
     "error",
     [](View v) { return escaped_or_null(v.record.error); },
     nullptr,
     {},
     kept<&T::error>()},
    {nullptr, nullptr, nullptr, nullptr, {}, kept<&T::read_problem>()},
    // CSV has the picture before the traces, JSON after the content.
    {nullptr, "picture", picture},
    {"traces", nullptr, nullptr, has_traces, trace_members, kept<&T::traces>()},
    {"content", nullptr, nullptr, has_content, content_members, kept<&T::content>()},
    {"picture", nullptr, picture, nullptr, {}, kept<&T::picture>()},
    {"md5", nullptr, nullptr, has_md5, md5_members, kept<&T::md5>()},
    {"lossy_mode",
     "lossy_mode",
     [](View v) { return escaped_or_null(v.record.lossy_mode); },
     nullptr,
     {},
     kept<&T::lossy_mode>()},
    {"hires", nullptr, nullptr, has_hires, hires_members, kept<&T::hires>()},
    {"claim", nullptr, nullptr, has_claim, claim_members, kept<&T::claim>()},
    {"image_track", nullptr, nullptr, has_image_track, image_track_members,
     kept<&T::image_track>()},
    {"image_tracks",
     "image_tracks",
     [](View v) { return v.record.image_tracks > 0 ? whole(v.record.image_tracks) : null_value(); },
     nullptr,
     {},
     kept<&T::image_tracks>()},
    {nullptr, "cached", [](View v) { return flag(v.record.cached); }},
    // The same assessment for people: what the evidence says, what to do,
    // and how strong the evidence is (record/plain_story.h). Made from the
    // other members, so not stored.
    {"story", "story", [](View v) { return whole(static_cast<int>(v.story.story)); }},
    {"says", "says", [](View v) { return escaped(v.story.says); }},
    {"todo", "todo", [](View v) { return text_or_null(v.story.todo); }},
    {"strength", "strength", [](View v) { return real_or_null(v.story.strength); }},
    {"strength_word", "strength_word", [](View v) { return text_or_null(v.story.strength_word); }},
    // Only on records read back from the store, and last, so a fresh
    // record's line is the same with or without one. How this run came by
    // the record: not stored.
    {"cached", nullptr, [](View v) { return v.record.cached ? flag(true) : omitted(); }},
}};

}  // namespace

// The table has static storage, so the span stays valid for the whole run. Its order is part of
// the result: the codec writes and reads members in exactly this sequence.
std::span<const RecordMember> track_members()
{
    return track_member_table;
}

}  // namespace tonarium
