// The scanner's conclusion for one track from all its evidence: the model's
// verdict, the quantisation traces, what the samples hold and whether the
// file was read in full. The rules, in the order they are tried:
//
//   error      the file could not be opened or decoded (the error says why)
//   lossy      the file itself is lossy, or a lossless codec in a lossy mode
//              (WavPack hybrid): no verdict; the reason checks its bit
//              rate against where its content stops
//   transcode  a lossy stream in a file named as lossless ("mp3 stream in a
//              .flac file"), or the traces of a codec's frame grid were
//              found (also in a file read in part); in audio brought back to
//              the rate it was decoded at, the reason names both steps: "mp3,
//              then resampled from 44.1 to 48 kHz, grid at 96"
//   damaged    part of the file could not be read, and no traces were found
//   undecided  too little to judge: no audio, digital silence, too short for
//              either line of evidence, no content above 11 kHz, or a model
//              verdict of unknown
//   suspect    no codec trace was found, but the content ends in a wall that
//              may be an encoder's low-pass or a band-limited master; one at
//              20.0 kHz (measured 20.4 to 21.45 kHz) is named "Opus-like",
//              whatever the model's verdict
//   genuine    the model says CDDA, no traces, enough content; or the model
//              says MPEG but the content falls gently into the floor (an
//              analogue roll-off, no wall)
//
// The model was made for 44.1 kHz: its boundaries sit where a CD's band
// and the encoders' low-passes at 44.1 kHz lie, so at any other rate its
// verdict is not used. There the content decides alone: a wall at the CD
// band edge (21.5 to 22.1 kHz) in a file above 44.1 kHz is a CD source that
// was resampled, genuine and said so; another wall is suspect; no wall is
// genuine.
//
// A hi-res track padded from 16 bits or upsampled keeps its assessment, its
// reason led by "padded: 24-bit container, 16 bits used" or "upsampled: ...".
// An MD5 signature mismatch leaves the record incomplete: damaged.
//
// A pure function of the record: every writer, tally and picture reads the
// result it leaves in the record.
#pragma once

#include <string>

#include "record/track_record.h"

namespace tonarium {

struct AssessmentResult {
    Assessment assessment = Assessment::error;
    std::string reason;  // short, plain: "mp3, high bitrate, grid at 528"
};

// Below this many frames neither line of evidence works: the model reads
// blocks of 8192 samples and the trace search needs an excerpt of 8192
// frames. 0.19 s at 44.1 kHz.
constexpr double min_judged_frames = 8192.0;

// Content ending below this frequency leaves too little of the band for the
// model's boundaries to mean anything: a master that went through 22.05 kHz
// or speech-band audio reads as MPEG whatever its history.
constexpr double min_judged_bandwidth_hz = 11000.0;

// Below this frequency a wall in a file at a rate above 44.1 kHz is no
// resampled CD's band edge (see assess_track.cpp) but a codec's or a
// master's; and in any file, a wall below it with no grid found is where
// the grids are searched again at the rate the audio may have been decoded
// at (scan_track.cpp).
constexpr double resampled_cd_edge_hz = 21500.0;

// The one rate the model's verdict is used at.
constexpr double model_sample_rate = 44100.0;

AssessmentResult assess_track(const TrackRecord& record);

// Sets record.assessment and record.reason from assess_track().
void assess(TrackRecord& record);

// The codec part of a transcode's reason, as album lines name it:
// "mp3, high bitrate", "aac".
std::string codec_words(const TraceReport& traces);

// Where a suspect track's spectrum stops, as album lines name it:
// "wall at 16.0 kHz" from the content's wall, else "boundary at 19.4 kHz"
// from the model's maximum probable boundary; empty when neither is known.
std::string wall_words(const TrackRecord& record);

// What a padded or upsampled file is, as its reason leads with it (empty
// when neither): hires_words() of the record's findings, with the rate it
// was probably upsampled from taken from a codec grid found after a
// resample, when there is one.
std::string hires_reason_words(const TrackRecord& record);

}  // namespace tonarium
