#include "traces/trace_resources.h"

#include "traces/stream_grids.h"
#include "traces/vorbis_window.h"

namespace tonarium {

TraceResources prepare_trace_detector()
{
    TraceResources r;
    r.sine = sine_window(aac_hop);
    r.kbd = kbd_window(aac_hop, aac_long_kbd_alpha);
    r.vorbis = vorbis_window(aac_hop);
    r.hybrid = make_hybrid_filterbank();
    r.aac_mdct = make_mdct_plan(aac_hop);
    r.celt = celt_window();
    r.celt_mdct = make_mdct_plan(celt_hop);
    r.ac3 = kbd_window(ac3_hop, ac3_kbd_alpha);
    r.ac3_mdct = make_mdct_plan(ac3_hop);
    r.wma = sine_window(wma_hop);
    r.wma_mdct = make_mdct_plan(wma_hop);
    auto rounded = [](const std::vector<double>& v) {
        return std::vector<float>(v.begin(), v.end());
    };
    r.sine_float = rounded(r.sine);
    r.kbd_float = rounded(r.kbd);
    r.vorbis_float = rounded(r.vorbis);
    r.aac_mdct_float = make_mdct_plan_float(aac_hop);
    r.hybrid_float = single_precision(r.hybrid);
    return r;
}

}  // namespace tonarium
