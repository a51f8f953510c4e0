// What the codec-grid searches read and never change: the windows of AAC's
// and Vorbis's long frames and of Opus's frames, MP3's hybrid filterbank (whose polyphase stage
// layer II's search reads too) and the transform plan of AAC's MDCT. Made by
// prepare_trace_detector() and owned by the caller, who passes them to every
// search; once made they are only read, so any number of threads may search
// with the same resources at once.
#pragma once

#include <vector>

#include "traces/hybrid_filterbank.h"
#include "traces/mdct.h"

namespace tonarium {

// AAC's and Vorbis's long frame: 2048 samples, 1024 apart.
constexpr int aac_hop = 1024;
// AAC's long-frame KBD window parameter.
constexpr double aac_long_kbd_alpha = 4.0;

struct TraceResources {
    std::vector<double> sine;    // AAC's sine window, 2 * aac_hop
    std::vector<double> kbd;     // AAC's KBD window
    std::vector<double> vorbis;  // Vorbis's power-sine window
    HybridFilterbank hybrid;
    MdctPlan aac_mdct;         // of aac_hop coefficients
    std::vector<double> celt;  // Opus's low-overlap window (stream_grids.h)
    MdctPlan celt_mdct;        // of celt_hop coefficients
    std::vector<double> ac3;   // AC-3's KBD window
    MdctPlan ac3_mdct;         // of ac3_hop coefficients
    std::vector<double> wma;   // WMA's sine window of 2 * wma_hop
    MdctPlan wma_mdct;         // of wma_hop coefficients
    // The three windows and MP3's bank rounded to single precision, and the
    // MDCT's plan in it, for the first pass.
    std::vector<float> sine_float;
    std::vector<float> kbd_float;
    std::vector<float> vorbis_float;
    MdctPlanFloat aac_mdct_float;
    HybridFilterbankFloat hybrid_float;
};

// The resources of the trace detector, its transform plans made through the
// plan owner (fft/fftw_plans.h). A plan FFTW could not make leaves the MDCT
// on its plain path (see mdct.h).
[[nodiscard]] TraceResources prepare_trace_detector();

}  // namespace tonarium
