#include "traces/trace_detector.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>

#include "traces/layer2_grid.h"
#include "traces/resample.h"
#include "traces/stationary_probe.h"
#include "traces/stream_grids.h"
#include "traces/trace_parameters.h"

namespace tonarium {
namespace {

constexpr auto excerpt_frames = static_cast<std::uint64_t>(traces_excerpt_frames);

std::uint64_t slot_of(const TraceDetector& d, std::uint64_t start)
{
    return (start - d.first_start) / d.spacing;
}

// Halves the number of excerpts: those of odd slots go, the spacing doubles.
void thin_out(TraceDetector& d)
{
    std::erase_if(d.excerpts, [&](const TraceExcerpt& e) { return slot_of(d, e.start) % 2 != 0; });
    d.spacing *= 2;
}

bool quiet(const TraceExcerpt& e, unsigned channels)
{
    return e.activity < traces_quiet_step * static_cast<double>(e.filled * channels);
}

// A full window opens its slot, or replaces the slot's excerpt when that one
// is quiet (near silence, a fade) and the window busier. The first window
// with content is kept otherwise: the busiest would favour loud noise, where
// an encoder at a high bitrate leaves the fewest zeros.
void settle(TraceDetector& d)
{
    TraceExcerpt& window = d.window;
    const std::uint64_t slot = slot_of(d, window.start);
    if (!d.excerpts.empty() && slot_of(d, d.excerpts.back().start) == slot) {
        if (quiet(d.excerpts.back(), d.kept_channels) &&
            window.activity > d.excerpts.back().activity)
            std::swap(d.excerpts.back(), window);
        return;
    }
    if (d.excerpts.size() == d.max_excerpts) {
        thin_out(d);
        settle(d);
        return;
    }
    d.excerpts.push_back(std::move(window));
    window = TraceExcerpt{};
}

// Whether the window starting at `at` lies in the slot of the last excerpt,
// which has content: settle() would not take the window, so its samples
// need not be kept. Most of a long track is passed over this way.
bool settled(const TraceDetector& d, std::uint64_t at)
{
    return !d.excerpts.empty() && slot_of(d, d.excerpts.back().start) == slot_of(d, at) &&
           !quiet(d.excerpts.back(), d.kept_channels);
}

// Appends `take` frames to the window and adds their activity: the summed
// magnitude of sample-to-sample steps, low in silence, fades and lone low
// notes.
void keep_samples(TraceDetector& d, const std::int16_t* in, std::uint64_t take)
{
    TraceExcerpt& w = d.window;
    std::int16_t* out = w.samples.data() + w.filled * d.kept_channels;
    const unsigned kept = d.kept_channels;
    std::int64_t activity = 0;
    for (unsigned c = 0; c < kept; ++c) {
        int previous = w.filled > 0 ? (out - kept)[c] : in[c];
        for (std::uint64_t f = 0; f < take; ++f) {
            const std::int16_t v = in[f * d.channels + c];
            out[f * kept + c] = v;
            activity += std::abs(v - previous);
            previous = v;
        }
    }
    w.activity += static_cast<double>(activity);
}

}  // namespace

TraceDetector make_trace_detector(unsigned channels, std::uint64_t expected_frames,
                                  std::size_t excerpt_budget)
{
    TraceDetector d;
    d.channels = std::max(1u, channels);
    d.kept_channels = std::min(d.channels, 2u);
    d.max_excerpts = traces_max_excerpts;
    if (expected_frames > 0) {
        d.max_excerpts = static_cast<std::size_t>(std::clamp<std::uint64_t>(
            expected_frames / traces_frames_per_excerpt_share, 2, traces_max_excerpts));
        if (excerpt_budget > 0)
            d.max_excerpts = std::min(d.max_excerpts, excerpt_budget);
        // Equal shares of the track, each at least one window long, their
        // first windows centred in them.
        d.spacing = std::max(excerpt_frames, expected_frames / d.max_excerpts);
        d.first_start = (d.spacing - excerpt_frames) / 2;
    } else {
        d.spacing = traces_unhinted_spacing;
        d.first_start = traces_unhinted_start;
    }
    d.excerpts.reserve(d.max_excerpts);
    return d;
}

void feed_traces(TraceDetector& d, const std::int16_t* interleaved, std::size_t frames)
{
    const std::uint64_t end = d.position + frames;
    std::uint64_t at = std::max(d.position, d.first_start);
    while (at < end) {
        TraceExcerpt& w = d.window;
        if (w.filled == 0) {
            // Windows tile the track from first_start on.
            w.start = at;
            w.activity = 0.0;
        }
        // The excerpts change only as a window ends, so a window is passed
        // over from its start to its end or not at all.
        const bool passing_over = settled(d, w.start);
        if (!passing_over && w.samples.empty())
            w.samples.resize(excerpt_frames * d.kept_channels);
        const std::uint64_t take = std::min<std::uint64_t>(excerpt_frames - w.filled, end - at);
        if (!passing_over)
            keep_samples(d, interleaved + (at - d.position) * d.channels, take);
        w.filled += take;
        at += take;
        if (w.filled == excerpt_frames) {
            if (!passing_over)
                settle(d);
            d.window.filled = 0;
        }
    }
    d.position = end;
}

namespace {

void set_probes(ExcerptSignals& s)
{
    const ProbeChoice probes = stationary_probes(s.signals, s.length);
    s.probe = probes.steadiest.at;
    s.probe_attack = probes.steadiest.attack;
    s.spare_probe = probes.spare.at;
    s.spare_attack = probes.spare.attack;
}

}  // namespace

namespace {

// The excerpts as signals, their probes not yet chosen.
std::vector<ExcerptSignals> excerpt_signals(const TraceDetector& d)
{
    std::vector<ExcerptSignals> out;
    const double root_half = std::sqrt(0.5);
    // The window still filling counts when the track ended in it and its
    // slot has no excerpt yet (always so for a track shorter than a window).
    std::vector<const TraceExcerpt*> kept;
    for (const TraceExcerpt& e : d.excerpts)
        kept.push_back(&e);
    if (d.window.filled >= traces_min_partial_frames &&
        (d.excerpts.empty() || slot_of(d, d.excerpts.back().start) != slot_of(d, d.window.start)))
        kept.push_back(&d.window);
    for (const TraceExcerpt* kept_excerpt : kept) {
        const TraceExcerpt& e = *kept_excerpt;
        ExcerptSignals s;
        s.start = e.start;
        s.length = static_cast<int>(e.filled);
        const auto n = static_cast<std::size_t>(e.filled);
        if (d.kept_channels == 1) {
            s.signals.emplace_back(e.samples.begin(),
                                   e.samples.begin() + static_cast<std::ptrdiff_t>(n));
        } else {
            s.signals.resize(4);
            for (std::vector<double>& signal : s.signals)
                signal.resize(n);
            for (std::size_t f = 0; f < n; ++f) {
                const double left = e.samples[2 * f];
                const double right = e.samples[2 * f + 1];
                s.signals[0][f] = left;
                s.signals[1][f] = right;
                s.signals[2][f] = root_half * (left + right);
                s.signals[3][f] = root_half * (left - right);
            }
        }
        out.push_back(std::move(s));
    }
    return out;
}

}  // namespace

std::vector<ExcerptSignals> trace_signals(const TraceDetector& d)
{
    std::vector<ExcerptSignals> out = excerpt_signals(d);
    for (ExcerptSignals& s : out)
        set_probes(s);
    return out;
}

namespace {

// `with_layer2`: whether layer II's own search is read too.
TraceReport search_signals(const TraceResources& tools, const std::vector<ExcerptSignals>& signals,
                           bool with_layer2)
{
    TraceReport report;
    report.threshold = traces_threshold;
    auto consider = [&](const GridResult& r, TraceCodec codec, std::optional<AacWindow> window) {
        if (!r.searched)
            return;
        if (!report.grid || r.score > report.score) {
            report.grid = TraceGrid{codec, r.offset, window};
            report.score = r.score;
            report.grid_zero_share = r.grid_share;
            report.reference_zero_share = r.reference_share;
        }
    };
    // The codec families in turn, the commonest first. Once a family's grid
    // is decisive the others are not searched (see traces_decisive_score), so
    // a transcode costs a fraction of what a genuine track does.
    auto decisive = [&] { return report.grid && report.score >= traces_decisive_score; };
    consider(search_grid(tools, signals, GridKind::mp3), TraceCodec::mp3, std::nullopt);
    if (!decisive()) {
        // AAC and Vorbis share the 1024-hop grid, and the window that fits
        // names the codec: all three are read.
        consider(search_grid(tools, signals, GridKind::aac_sine), TraceCodec::aac, AacWindow::sine);
        consider(search_grid(tools, signals, GridKind::aac_kbd), TraceCodec::aac, AacWindow::kbd);
        consider(search_grid(tools, signals, GridKind::vorbis), TraceCodec::vorbis, std::nullopt);
    }
    // Layer II: subband samples on a 1152-sample frame, its own search.
    if (with_layer2 && !decisive())
        consider(search_layer2_grid(tools, signals), TraceCodec::mp2, std::nullopt);
    report.detected = report.grid && report.score >= report.threshold;
    const bool ranked = report.detected && (report.grid->codec == TraceCodec::aac ||
                                            report.grid->codec == TraceCodec::mp3);
    if (ranked) {
        // The coarser the quantizer, the more lines it zeroes: the excess of
        // near-zero lines on the grid over elsewhere ranks the bitrate
        // (classes measured for AAC and MP3 only).
        const double excess = report.grid_zero_share - report.reference_zero_share;
        const bool aac = report.grid->codec == TraceCodec::aac;
        if (excess >= (aac ? traces_aac_low_excess : traces_mp3_low_excess))
            report.bitrate_class = BitrateClass::low;
        else if (!aac && excess >= traces_mp3_medium_excess)
            report.bitrate_class = BitrateClass::medium;
        else
            report.bitrate_class = BitrateClass::high;
    }
    return report;
}

}  // namespace

TraceReport search_traces(const TraceResources& tools, const std::vector<ExcerptSignals>& signals)
{
    return search_signals(tools, signals, true);
}

TraceReport finish_traces(const TraceResources& tools, const TraceDetector& d)
{
    return search_traces(tools, trace_signals(d));
}

namespace {

// The excerpts as signals brought from the file's rate to `source_rate`.
std::vector<ExcerptSignals> signals_at(const TraceDetector& d, std::uint32_t file_rate,
                                       std::uint32_t source_rate)
{
    if (file_rate == source_rate)
        return trace_signals(d);
    // The probes are chosen on the resampled signals.
    std::vector<ExcerptSignals> signals = excerpt_signals(d);
    // The source's samples lie on the file's only every `step` samples of
    // the file (160 at 48 kHz from 44.1): each excerpt starts on one of
    // those, so its resampled samples fall on the source's own instants.
    const std::uint64_t step = file_rate / std::gcd(file_rate, source_rate);
    const ResamplePlan plan = plan_resample(file_rate, source_rate);
    for (ExcerptSignals& s : signals) {
        const std::uint64_t skip = (step - s.start % step) % step;
        s.start = (s.start + skip) * source_rate / file_rate;
        // Left and right are resampled; mid and side follow from them, as
        // the resampler is linear.
        const std::size_t resampled = s.signals.size() == 4 ? 2 : s.signals.size();
        for (std::size_t i = 0; i < resampled; ++i) {
            std::vector<double>& signal = s.signals[i];
            signal.erase(signal.begin(),
                         signal.begin() + static_cast<std::ptrdiff_t>(
                                              std::min<std::uint64_t>(skip, signal.size())));
            signal = resample(plan, signal);
        }
        if (s.signals.size() == 4) {
            const double root_half = std::sqrt(0.5);
            const std::size_t n = s.signals[0].size();
            s.signals[2].resize(n);
            s.signals[3].resize(n);
            for (std::size_t f = 0; f < n; ++f) {
                s.signals[2][f] = root_half * (s.signals[0][f] + s.signals[1][f]);
                s.signals[3][f] = root_half * (s.signals[0][f] - s.signals[1][f]);
            }
        }
        s.length = s.signals.empty() ? 0 : static_cast<int>(s.signals.front().size());
        set_probes(s);
    }
    return signals;
}

}  // namespace

std::vector<ExcerptSignals> trace_signals_at(const TraceDetector& d, std::uint32_t file_rate,
                                             std::uint32_t rate)
{
    return signals_at(d, file_rate, rate);
}

TraceReport search_resampled_traces(const TraceResources& tools,
                                    const std::vector<ExcerptSignals>& signals,
                                    std::uint32_t source_rate)
{
    // Layer II is left out: it comes from broadcast and old files at its
    // own rates, seldom through a resampler, and its search costs as much
    // as the MDCT searches together.
    TraceReport report = search_signals(tools, signals, false);
    report.source_rate = source_rate;
    return report;
}

TraceReport finish_traces_at(const TraceResources& tools, const TraceDetector& d,
                             std::uint32_t file_rate, std::uint32_t source_rate)
{
    return search_resampled_traces(tools, signals_at(d, file_rate, source_rate), source_rate);
}

namespace {

TraceReport stream_report(const GridResult& r, TraceCodec codec, std::uint32_t source_rate,
                          double threshold = traces_threshold)
{
    TraceReport report;
    report.threshold = threshold;
    if (!r.searched)
        return report;
    report.grid = TraceGrid{codec, r.offset, std::nullopt};
    report.score = r.score;
    report.grid_zero_share = r.grid_share;
    report.reference_zero_share = r.reference_share;
    report.detected = r.score >= report.threshold;
    report.source_rate = source_rate;
    return report;
}

// What a report at 48 kHz says of the rate the grid was found at.
std::uint32_t brought_to_48k(std::uint32_t file_rate)
{
    return file_rate == celt_rate ? 0 : celt_rate;
}

}  // namespace

TraceReport search_ac3_traces(const TraceResources& tools,
                              const std::vector<ExcerptSignals>& signals, std::uint32_t source_rate)
{
    return stream_report(search_ac3_grid(tools, signals), TraceCodec::ac3, source_rate);
}

TraceReport search_stream_traces(const TraceResources& tools,
                                 const std::vector<ExcerptSignals>& at_48k, std::uint32_t file_rate,
                                 bool with_opus)
{
    const std::uint32_t source_rate = brought_to_48k(file_rate);
    TraceReport report = search_ac3_traces(tools, at_48k, source_rate);
    if (with_opus && !report.detected)
        if (TraceReport opus =
                stream_report(search_celt_grid(tools, at_48k), TraceCodec::opus, source_rate);
            !report.grid || opus.score > report.score)
            report = std::move(opus);
    return report;
}

TraceReport search_wma_traces(const TraceResources& tools,
                              const std::vector<ExcerptSignals>& signals, std::uint32_t file_rate)
{
    return stream_report(search_wma_grid(tools, signals, file_rate), TraceCodec::wma, 0,
                         wma_threshold);
}

TraceReport finish_wma_traces(const TraceResources& tools, const TraceDetector& d,
                              std::uint32_t file_rate)
{
    return search_wma_traces(tools, trace_signals(d), file_rate);
}

TraceReport finish_opus_traces(const TraceResources& tools, const TraceDetector& d,
                               std::uint32_t file_rate)
{
    if (file_rate == 0)
        return stream_report({}, TraceCodec::opus, 0);
    return stream_report(search_celt_grid(tools, signals_at(d, file_rate, celt_rate)),
                         TraceCodec::opus, brought_to_48k(file_rate));
}

TraceReport finish_ac3_traces(const TraceResources& tools, const TraceDetector& d,
                              std::uint32_t file_rate)
{
    if (file_rate == 0)
        return stream_report({}, TraceCodec::ac3, 0);
    return search_ac3_traces(tools, signals_at(d, file_rate, celt_rate), brought_to_48k(file_rate));
}

}  // namespace tonarium
