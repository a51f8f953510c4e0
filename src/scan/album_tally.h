// The conclusion over a group of tracks: one album (the tracks of one folder)
// or everything scanned. Tracks are added in output order, because the set
// evidence is a product of floating-point factors whose last bit depends on
// the order.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "decision/set_evidence.h"
#include "record/track_record.h"

namespace tonarium {

struct AlbumTally {
    std::string album;     // the folder; empty for the summary over everything
    SetEvidence evidence;  // folded from every checked track, in order
    int tracks = 0;
    int cdda = 0;
    int mpeg = 0;
    int unknown = 0;
    int lossy = 0;
    int errors = 0;
    int incomplete = 0;                   // checked, but part of the file could not be read
    bool keep_names = true;               // the summary counts without naming
    std::vector<std::string> mpeg_names;  // file names without extension, in order
    std::vector<std::string> unknown_names;
    std::vector<std::string> error_names;
    int traces = 0;   // checked tracks in which the traces were found
    int suspect = 0;  // tracks judged MPEG or with traces
    // Each suspect track: its name, and what makes it one.
    struct Suspect {
        std::string name;
        bool mpeg = false;
        TraceCodec traces_codec = TraceCodec::none;  // none when no traces were found
    };
    std::vector<Suspect> suspects;
    // Tracks per assessment, at the enumerators' index; and, for the classes
    // an album line names (everything but lossy and genuine), each track's
    // name and what makes it one ("mp3, high bitrate", "wall at 16.0 kHz").
    std::array<int, assessment_table.size()> assessed{};
    struct Named {
        std::string name;
        std::string why;  // empty for damaged and error tracks: their records say why
    };
    std::array<std::vector<Named>, assessment_table.size()> assessed_names{};
    // With --spectrogram, the album's contact sheet once written; null when
    // none was (not asked for, or it failed).
    std::optional<std::string> sheet;
};

void add_track(AlbumTally& tally, const TrackRecord& track);

// What a tally counts of a track, names aside: all that a summary over a
// collection reads, and what a scan checked elsewhere hands back for it.
struct TrackCounts {
    Verdict verdict = Verdict::unknown;
    Assessment assessment = Assessment::undecided;
    bool complete = true;
    bool traces = false;   // the traces were found
    bool suspect = false;  // judged MPEG or with traces
    SetEvidence evidence;
};

TrackCounts track_counts(const TrackRecord& track);

// Counts a track without naming it (a tally that keeps no names).
void count_track(AlbumTally& tally, const TrackCounts& counts);

// The number of tracks with this assessment.
inline int count_of(const AlbumTally& tally, Assessment assessment)
{
    return tally.assessed[static_cast<std::size_t>(assessment)];
}

// The album lines name the tracks of these classes.
constexpr bool named_in_album(Assessment assessment)
{
    return assessment != Assessment::lossy && assessment != Assessment::genuine;
}

struct AlbumConclusion {
    Verdict verdict = Verdict::unknown;  // cdda, mpeg or unknown
    std::optional<int> percent;          // cdda and mpeg only
};

// Everything a scan saw, for the summary that ends it.
struct ScanSummary {
    AlbumTally all;  // every track, in output order
    int albums = 0;
    std::size_t planned = 0;   // tracks the scan set out to check
    bool interrupted = false;  // stopped before the last track
};

// The set conclusion over the tracks added so far. With no checked track
// there is no evidence and the conclusion is unknown.
AlbumConclusion conclude(const AlbumTally& tally);

}  // namespace tonarium
