// What the scan found for one file: the verdict, the numbers behind it and
// what is known of the source. Every output format is written from this record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "content/content_profile.h"
#include "decision/set_evidence.h"
#include "integrity/findings.h"
#include "record/image_track.h"
#include "record/verdict_table.h"
#include "traces/trace_report.h"

namespace tonarium {

// The eight measurements the verbose report of `tonarium` prints, with the
// same values: the two ratios are divided without a guard, so a detector that
// never fired gives an infinity or not-a-number.
struct Measurements {
    double hi_boundary_freq = 0.0;            // Hz
    double lo_boundary_freq = 0.0;            // Hz
    double hi_cut_freq = 0.0;                 // Hz
    double lo_cut_freq = 0.0;                 // Hz
    double max_probable_boundary_freq = 0.0;  // Hz
    double phase_nonlinearity = 0.0;
    double boundary_total_ratio = 0.0;  // lo-boundary votes / hi-boundary votes
    double cut_total_ratio = 0.0;       // lo-cut votes / hi-cut votes
};

struct SourceSummary {
    std::string codec;              // FFmpeg's short codec name
    std::uint32_t sample_rate = 0;  // Hz
    unsigned channels = 0;
    int bits = 0;          // 0 when the codec does not say
    double seconds = 0.0;  // decoded length when checked, else the container's
};

struct TrackRecord {
    std::string path;  // as given on the command line, or found below a given folder
    std::string
        album;  // the folder holding the file; consecutive tracks of one folder form an album
    std::string name;  // the file name without its extension, as album lists show it
    Verdict verdict = Verdict::error;
    std::optional<int> percent;  // truncated, as `tonarium` prints it; cdda and mpeg only
    std::optional<Measurements> measurements;  // checked tracks only
    std::optional<SourceSummary> source;       // whenever the file could be opened
    std::vector<std::string> notes;  // one line each: reductions, sample rate, read problems
    std::string error;               // why the file could not be checked; empty otherwise
    bool complete = true;            // false when part of the file could not be read
    // This track's class factors for the album and summary conclusions;
    // {1, 1} (no evidence) for lossy and error records.
    SetEvidence evidence;
    // With --spectrogram: set before the check to where the track's picture
    // goes; after it, the picture written, or null when none was (not asked
    // for, nothing checked, or it failed: then a note "picture: ..." says why).
    std::optional<std::string> picture;
    // The quantisation traces found in the same decoded samples: a second,
    // independent line of evidence beside the verdict. Checked tracks only.
    std::optional<TraceReport> traces;
    // Further findings on the same decoded samples are added here as their
    // own members, each with its row in the member table
    // (record/record_members.cpp), which the writers and the store read.

    // A FLAC stream's MD5 signature against the decoded samples: set when
    // the stream carries one and was decoded whole. A mismatch makes the
    // record incomplete (the samples read are not the ones written).
    std::optional<Md5Check> md5;
    // A lossless codec used in a lossy mode ("wavpack hybrid (lossy) without
    // its correction file"): the record is then a lossy one.
    std::string lossy_mode;
    // A track above 16 bits or above 48 kHz: the depth and band it really
    // uses. Checked tracks only.
    std::optional<HiresFindings> hires;
    // A lossy file's declared bit rate against where its content stops.
    std::optional<LossyClaim> claim;

    // What the decoded samples hold: silence, level, where the spectrum
    // stops. Checked tracks only.
    std::optional<ContentProfile> content;

    // The scanner's conclusion from all of the above (see assess_track), and
    // a short reason for it in plain words: "mp3, high bitrate, grid at 528".
    Assessment assessment = Assessment::error;
    std::string reason;

    // A track of an album image: which, where it lies and what its cue
    // calls it; the record's path is the image's. Unset for a whole file.
    std::optional<ImageTrack> image_track;
    // The image's own record, beside its tracks' records: how many tracks
    // its cue gives. It holds what belongs to the whole file (the MD5
    // check, the read) and stays out of the album's and the run's counts.
    int image_tracks = 0;

    // When complete is false: how much was read and what went wrong, "read
    // 0.25 of 1.00 seconds; decoder error: ..." (also one of the notes).
    std::string read_problem;

    // Read back from the results store instead of checked in this run: the
    // writers mark it. Not itself kept in the store.
    bool cached = false;
    // This run's picture of the track failed (a note "picture: ..." says
    // why): the store keeps no such record, so a later run draws it again.
    // Not itself kept in the store, nor written.
    bool picture_failed = false;
};

// The traces of a lossy codec's quantisation were found.
inline bool traces_detected(const TrackRecord& record)
{
    return record.traces && record.traces->detected;
}

// cdda, mpeg and unknown: the analysis ran and gave a verdict.
inline bool was_checked(Verdict verdict)
{
    return verdict == Verdict::cdda || verdict == Verdict::mpeg || verdict == Verdict::unknown;
}

// A track that needs a look: the verdict says MPEG, or the traces of a lossy
// codec's quantisation were found whatever the verdict.
inline bool is_suspect(const TrackRecord& record)
{
    return record.verdict == Verdict::mpeg || traces_detected(record);
}

}  // namespace tonarium
