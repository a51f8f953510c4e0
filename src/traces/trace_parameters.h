// The detector's tuning: how much audio it keeps, how much of it each search
// pass reads, and the limits of the quantization statistic. Coefficients are
// in 16-bit sample units through orthonormal transforms, so a decoder's
// rounding leaves a floor of standard deviation sqrt(1/12) = 0.29 under
// each of them.
#pragma once

namespace tonarium {

// Near zero: below this absolute floor (1.4 standard deviations of the
// rounding: eight in ten zeroed coefficients fall under it) plus this
// fraction of the band's RMS, which absorbs what the designed MP3 prototype
// leaks from the neighbours of a zeroed line. How the two were chosen is in
// eval/results/tuning-notes.md, as for the other measured limits here.
constexpr double traces_zero_floor = 0.4;
constexpr double traces_zero_ratio = 0.005;
// Bands quieter than this RMS tell nothing: their near-zero lines could be
// rounding alone.
constexpr double traces_min_band_rms = 3.0;
// Coefficients per band of the statistic.
constexpr int traces_band_width = 16;

// Excerpts kept from a track: at most this many, each this many samples per
// channel, spread over the track. With a length hint, one excerpt per this
// many frames of track (at least two): the search's cost follows the
// number of excerpts, so a short track costs less, as its analysis does.
constexpr int traces_max_excerpts = 8;
constexpr int traces_frames_per_excerpt_share = 40 * 44100;
constexpr int traces_excerpt_frames = 40000;
// A window whose mean sample-to-sample step (16-bit units, per channel) is
// below this is quiet: a busier window of its slot replaces it.
constexpr double traces_quiet_step = 30.0;
// A window cut short by the end of the track is searched from this length on.
constexpr int traces_min_partial_frames = 8192;
// Without a length hint: slots of four seconds from one second in, the
// spacing doubling whenever the excerpts would exceed the maximum.
constexpr int traces_unhinted_start = 44100;
constexpr int traces_unhinted_spacing = 4 * 44100;

// The first pass's probe: the steadiest stretch of this many samples of an
// excerpt (on a multiple of it; see stationary_probe.h), which holds an AAC
// frame or MP3 granule at every offset of the grid. Stretches quieter than
// this fraction of the excerpt's median stretch (high-passed energy, about
// -10 dB) are passed over: a fade or a pause has too few loud bands to tell.
constexpr int traces_probe_length = 4096;
constexpr double traces_probe_min_level = 0.1;
// Search, first pass: every grid offset on one frame position of a stretch,
// the stretches read steadiest first (each excerpt's steadiest, then each
// one's next steadiest). It reads at least traces_first_pass_units of them
// and goes on while none has told of a grid, up to
// traces_max_first_pass_units: a stretch whose frames the encoder coded
// short shows nothing at the true offset, and in dense music a third of
// them are. Each stretch's shares become z-scores against its own offsets,
// summed over the stretches: a stretch on a block switch adds only noise,
// and cannot outweigh another as pooled counts of a loud, busy stretch
// would. The best few offsets of the sum go on.
constexpr int traces_first_pass_units = 2;
constexpr int traces_max_first_pass_units = 6;
constexpr int traces_candidates = 3;
// The sequential end on audio without a grid. When no stretch alone passed
// the threshold and the first pass's evidence at its best offset, its summed
// z-scores scaled back to one, stays below this bar (a little above the best
// of a thousand offsets of noise), the second pass first looks at the
// candidates on a third of its frames against a few of the global
// references, and ends there when the best one's z-score is below the
// second bar; that z-score is then the grid's score. A grid whose
// first-pass stretches the encoder coded short still shows in the short
// look, and goes on to the whole second pass.
constexpr double traces_first_pass_bar = 6.0;
constexpr int traces_quick_frames = 16;
constexpr int traces_quick_references = 4;
constexpr double traces_quick_bar = 4.0;
// Second pass: the candidates, then reference offsets spread over the grid
// and near the best candidate, each on about this many frames per signal in
// all, shared evenly by the excerpts and read from the parts of them the
// first pass's steadiest stretches did not use.
constexpr int traces_reference_offsets = 16;
// Distances of the local references either side of the best offset.
constexpr int traces_local_distances[] = {3, 6, 11, 19, 33};
constexpr int traces_second_pass_frames = 48;

// Bitrate classes from the excess of the near-zero share on the grid over
// the references (the medians they were set from are in the tuning notes).
// "low": MP3 up to about 160 kbit/s or V2 and below, AAC about 128 kbit/s;
// "medium": MP3 about 192 to 256 or V0; "high": MP3 256 to 320, AAC 192 and
// up. Content moves the excess a lot: a hint, not a measurement.
constexpr double traces_mp3_low_excess = 0.35;
constexpr double traces_mp3_medium_excess = 0.2;
constexpr double traces_aac_low_excess = 0.3;

// The robust z-score above which the grid counts as found.
constexpr double traces_threshold = 8.0;
// A grid this far above the threshold settles the codec family: the other
// families' searches are skipped. It lies above what another family's
// search reaches on a lossy track (layer II read as MP3, whose polyphase
// bank it shares, comes nearest).
constexpr double traces_decisive_score = 3.0 * traces_threshold;

}  // namespace tonarium
