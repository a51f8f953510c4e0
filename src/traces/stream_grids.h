// The searches for the frame grids of the transform codecs of streams,
// films and the other players' libraries: Opus and AC-3, which code at
// 48 kHz, and WMA.
//
// Opus codes music
// in frames of 960 samples at 48 kHz (20 ms) through an MDCT whose window
// overlaps its neighbours by only 120 samples, and its decoder runs the
// output through a de-emphasis filter, 1 / (1 - 0.85 z^-1). Undo that filter
// and transform the audio again on the encoder's own grid, and the decoder's
// coefficients come back exactly (the window cancels its aliasing with the
// next frame's): the bands the encoder gave few or no pulses then sit at the
// decoder's rounding. Off the grid, or without the filter undone, the same
// audio shows hardly a trace.
#pragma once

#include <cstdint>
#include <vector>

#include "traces/grid_search.h"

namespace tonarium {

constexpr std::uint32_t celt_rate = 48000;
constexpr int celt_hop = 960;
constexpr int celt_overlap = 120;
// The decoder's de-emphasis coefficient (0.85 in its 15-bit fixed point).
constexpr double celt_emphasis = 27853.0 / 32768.0;
// The coefficients of Opus's last band end at 20 kHz; above lies nothing
// that was coded, so nothing to count.
constexpr int celt_coded_lines = 800;

// The frame's window: 2 * celt_hop samples, zero but for the frame and the
// power-complementary overlap at either end.
std::vector<double> celt_window();

// Whether the excerpts, at `rate`, show the edge Opus leaves at 20 kHz: the
// band just below it at least opus_edge_step_db above the band just above
// it, and clearly above a decoder's rounding (so that there was music up to
// the edge to show it). A decoder that dithers its output (opusdec does)
// fills the empty top with noise, so that the content meter finds no wall
// there, but the step stays. Costs a sliver of a search: the caller reads
// it to decide whether to search at all.
constexpr double opus_edge_step_db = 10.0;
bool shows_opus_edge(const TraceResources& tools, const std::vector<ExcerptSignals>& excerpts,
                     std::uint32_t rate);

// AC-3 and E-AC-3 (films, concerts, broadcasts) code blocks of 256 samples
// through an MDCT of 512 with a Kaiser-Bessel-derived window, alpha 5, and
// quantize what their bit allocation gives no bits to at zero. (A block
// switched to two short transforms on a transient shows nothing, as in the
// other codecs.) FFmpeg's encoders code to about 20.3 kHz at 192 kbit/s.
constexpr int ac3_hop = 256;
constexpr double ac3_kbd_alpha = 5.0;
constexpr int ac3_coded_lines = 208;  // to 19.5 kHz at 48 kHz

// WMA (version 2, as FFmpeg writes it) codes frames of 2048 samples at 44.1
// and 48 kHz through a sine-windowed MDCT, split into shorter blocks on
// transients; FFmpeg's encoder cuts at about 20.2 kHz at 192 kbit/s, lower
// at lower rates.
constexpr int wma_hop = 2048;
constexpr double wma_counted_to_hz = 19000.0;
// Its search reads few frames of many offsets, and genuine tracks reach 5.3
// there (Opus's and AC-3's at most 4.2): WMA's bar stands at twice the
// others', far below what its decodes score (62 and up).
constexpr double wma_threshold = 16.0;

// The grid's offset (mod the hop, in samples at 48 kHz, or for WMA at the
// file's rate, from the track's start) and its score, as the other MDCT
// searches give them. Opus's and AC-3's excerpts must be at 48 kHz (AC-3's
// may be at 44.1 kHz, where it codes too); WMA's at the file's rate.
GridResult search_ac3_grid(const TraceResources& tools,
                           const std::vector<ExcerptSignals>& excerpts);
GridResult search_celt_grid(const TraceResources& tools,
                            const std::vector<ExcerptSignals>& excerpts);
GridResult search_wma_grid(const TraceResources& tools, const std::vector<ExcerptSignals>& excerpts,
                           std::uint32_t rate);

}  // namespace tonarium
