/*
 * Checks an image file and the tracks marked in it with one decode instead of one per track. The
 * decoder's taps feed the image's meters and, through the route, those of the track each frame
 * lies in, while the analysis pulls the same samples track by track through a window on the shared
 * source. The position in that source only moves forward, so the tracks must come in order without
 * overlap; otherwise, or when the codec does not suit, each entry is scanned by itself. A fault
 * ends the shared reading of tracks: those before it keep their records, it and the later ones are
 * read alone. The decode still runs on to the end for the image's own record.
 */
#include "scan/scan_image.h"

#include <algorithm>
#include <utility>

#include "feed/stoppable_source.h"
#include "scan/error_record.h"
#include "scan/fatal_signal.h"

namespace tonarium {

namespace {

// One track of the image, between its marks, with the meters its read feeds.
struct ImagePart {
    const ScanInput* input = nullptr;
    ScannedTrack track;
    SourceInfo info;
    // A copy for each track, since the excerpts and hidden frames differ from entry to entry.
    ScanSettings settings;
    TrackConsumers consumers;
    // Filled by start_track and handed to finish_track once the track has been read.
    std::string picture_failure;
    // Both marks count frames from the beginning of the image; start is the track's first frame,
    // end the one after its last.
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// Where the decoder's taps stand in the image, and whose meters they feed.
struct ImageRoute {
    TrackConsumers* image = nullptr;
    std::vector<ImagePart>* parts = nullptr;
    unsigned channels = 0;
    // The 16-bit and the coded taps are called separately, so each keeps its own part index and
    // frame position; a shared pair would be advanced twice for the same frames.
    std::size_t part_16 = 0;
    std::size_t part_coded = 0;
    std::uint64_t at_16 = 0;
    std::uint64_t at_coded = 0;
    bool parts_off = false;  // the tracks are read again each by itself
};

// Hands `frames` frames from `at` on to the parts they lie in.
template <class Sample, class Feed>
void route(ImageRoute& route, std::size_t& part, std::uint64_t& at, const Sample* data,
           std::size_t frames, Feed feed)
{
    std::vector<ImagePart>& parts = *route.parts;
    while (frames > 0) {
        // Parts are in order, so the index only moves forward. A block that runs over a mark is
        // split here: with tracks at 0-100 and 100-300, 150 frames from 0 give 100 to the first
        // and 50 to the second.
        while (part < parts.size() && at >= parts[part].end)
            ++part;
        // The position still advances when no part takes the frames, so that it stays true to the
        // decode.
        if (part == parts.size() || route.parts_off) {
            at += frames;
            return;
        }
        ImagePart& p = parts[part];
        // Before the part's start the step ends at that start and its frames are dropped. With a
        // part at 100-200 and 80 frames from 50, the first 50 go to no part and the next 30 are
        // fed.
        const std::uint64_t until = at < p.start ? p.start : p.end;
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(frames, until - at));
        if (at >= p.start)
            feed(p.consumers, data, take);
        // Samples are interleaved, so one frame is as many samples as there are channels.
        data += take * route.channels;
        frames -= take;
        at += take;
    }
}

// The decoder's taps, each only when a meter wants its samples: the coded
// ones cost a conversion of every frame.
void tap_image(DecodedInput& input, ImageRoute& r)
{
    // One track that wants coded samples is enough to set the tap for the whole image, as the taps
    // are set once, before the decode starts.
    bool coded = r.image->wants_coded;
    for (const ImagePart& part : *r.parts)
        coded = coded || part.consumers.wants_coded;
    // The tap holds the route by reference, so the route and the meters it points to must stay in
    // place until the tap is taken off.
    set_sample_tap(input, [&r](const std::int16_t* data, std::size_t frames) {
        if (r.image->wants_16_bit)
            add_frames(*r.image, data, frames);
        route(r, r.part_16, r.at_16, data, frames,
              [](TrackConsumers& c, const std::int16_t* d, std::size_t n) { add_frames(c, d, n); });
    });
    if (!coded)
        return;
    set_coded_tap(input, [&r](const std::int32_t* data, std::size_t frames, int bits) {
        add_coded(*r.image, data, frames, bits);
        route(r, r.part_coded, r.at_coded, data, frames,
              [bits](TrackConsumers& c, const std::int32_t* d, std::size_t n) {
                  add_coded(c, d, n, bits);
              });
    });
}

// One track's share of the image's decoded samples: at most `left` more.
struct WindowSource {
    SampleSource inner;
    std::uint64_t left = 0;  // samples
};

// The source keeps a pointer to the window, which must outlive it and stay where it is. Reads and
// skips go to the shared decode, so whatever one track takes is gone for the next.
SampleSource window_source(WindowSource& window)
{
    auto read = [](void* state, std::int16_t* out, std::size_t count) -> std::size_t {
        auto& w = *static_cast<WindowSource*>(state);
        const std::size_t got = w.inner.read(
            w.inner.state, out, static_cast<std::size_t>(std::min<std::uint64_t>(count, w.left)));
        w.left -= got;
        return got;
    };
    auto skip = [](void* state, std::uint32_t bytes, std::int16_t* scratch) -> int {
        auto& w = *static_cast<WindowSource*>(state);
        // Skips are given in bytes and the window counts 16-bit samples, hence the 2. The skip is
        // cut at the track's end, as running over it would eat the start of the next track.
        const auto samples = std::min<std::uint64_t>(bytes / 2, w.left);
        w.left -= samples;
        return w.inner.skip(w.inner.state, static_cast<std::uint32_t>(samples * 2), scratch);
    };
    auto ended = [](const void* state) {
        const auto& w = *static_cast<const WindowSource*>(state);
        // The track ends at its mark even though the decoder has more to give.
        return w.left == 0 || w.inner.ended(w.inner.state);
    };
    auto failed = [](const void* state) {
        const auto& w = *static_cast<const WindowSource*>(state);
        return w.inner.failed(w.inner.state);
    };
    return SampleSource{&window, read, skip, ended, failed};
}

// Passes over `frames` frames of the image that no track holds.
void pass_over(SampleSource& source, std::uint64_t frames, unsigned channels)
{
    // Two bytes for each 16-bit sample. The total needs 64 bits while a skip takes a 32-bit count,
    // so the gap is passed in chunks of 1 MiB.
    std::uint64_t bytes = frames * channels * 2;
    constexpr std::uint32_t chunk_bytes = 1u << 20;
    // An image that ends inside the gap is not reported here; the track after it then finds its
    // window unfilled and counts as a fault.
    while (bytes > 0 && !source.ended(source.state)) {
        const auto chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, chunk_bytes));
        if (source.skip(source.state, chunk, nullptr) != 0)
            return;
        bytes -= chunk;
    }
}

// What a decode of the track's frames alone would have reported.
DecodeReport part_report(const DecodeReport& whole, std::uint64_t expected, const ImagePart& part)
{
    DecodeReport report = whole;
    const std::uint64_t length = part.end - part.start;
    // The image's expected frames, cut to this track; 0 means the total is unknown and the track's
    // own length is used. With 1000 expected, a track at 900-1200 gets 100, and one starting at
    // 1000 or later gets 0.
    report.frames_expected =
        expected > 0 ? (expected > part.start ? std::min(length, expected - part.start) : 0)
                     : length;
    // Holds because read_part asks for this report only after the window was read to its last
    // sample.
    report.frames_decoded = length;
    return report;
}

// stopped gives up the whole image, fault sends this track and the later ones to a read of their
// own, done leaves the record finished.
enum class PartRead { stopped, fault, done };

// Reads one track from the shared decode into its record.
PartRead read_part(SampleSource& image, std::uint64_t& read_at, std::uint64_t expected,
                   DecodedInput& input, AnalysisContext& workspace, BlockPipeline* pipeline,
                   ImagePart& part)
{
    const unsigned channels = part.info.channels;
    // The shared decode cannot go back to a track that starts before the position reached.
    if (read_at > part.start)
        return PartRead::fault;
    pass_over(image, part.start - read_at, channels);
    read_at = part.start;
    // With stereo, a track at 600-900 gets a window of 600 samples.
    WindowSource window{image, (part.end - part.start) * channels};
    SampleSource source = window_source(window);
    SetEvidence evidence;
    TrackResult result{};
    const FeedStatus status = analyse_track(workspace, source, {channels, part.info.sample_rate},
                                            part.settings.detect_mode, evidence, result, pipeline);
    const DecodeReport whole = decode_report(input);
    // Asked before the fault test, because a stopped read also leaves the window unfilled and
    // would pass for a damaged track.
    if (whole.stopped || (part.settings.stop != nullptr && part.settings.stop->load()))
        return PartRead::stopped;
    // A fault, or an image that ends before the track does: a read of
    // this track alone says best what became of it.
    if (whole.errors > 0 || status == FeedStatus::read_failed || window.left > 0)
        return PartRead::fault;
    read_at = part.end;
    TrackEnd end{part.settings.detect_mode, false};
    ReadEnd read = judge_track_read(part_report(whole, expected, part), false, part.info,
                                    part.track.record, end);
    if (read == ReadEnd::read)
        take_model_result(result, evidence, part.track.record);
    finish_track(read, part.consumers, end, std::move(part.picture_failure), part.track);
    part.consumers = TrackConsumers{};
    return PartRead::done;
}

// The image's entries checked each by itself, the old way.
std::optional<ImageScan> scan_each(const std::vector<const ScanInput*>& entries,
                                   AnalysisContext& workspace, const ScanSettings& settings,
                                   BlockPipeline* pipeline)
{
    ImageScan scan;
    for (const ScanInput* entry : entries) {
        std::optional<ScannedTrack> track = scan_input(*entry, workspace, settings, pipeline);
        if (!track)
            return std::nullopt;
        scan.tracks.push_back(std::move(*track));
    }
    // The first entry is the image itself, so only the tracks after it count as read alone.
    scan.read_alone = entries.size() - 1;
    return scan;
}

// Frames whose timestamps are dependable and whose decode is the same read
// through as sought to: FLAC's and PCM's.
bool shared_decode_serves(const SourceInfo& info)
{
    // The rfind from position 0 is a prefix test: pcm_s16le passes, adpcm_ima_wav does not.
    return info.lossless && info.channels > 0 && info.sample_rate > 0 &&
           (info.codec == "flac" || info.codec.rfind("pcm_", 0) == 0);
}

std::vector<ImagePart> plan_parts(const std::vector<const ScanInput*>& entries,
                                  const SourceInfo& info, const ScanSettings& settings)
{
    std::vector<ImagePart> parts;
    // Reserved in full, so that no part moves after start_track was given references into it. The
    // meters of all tracks exist before the decode starts, since a decoded block may reach into
    // the next track.
    parts.reserve(entries.size() - 1);
    for (std::size_t at = 1; at < entries.size(); ++at) {
        const ScanInput& entry = *entries[at];
        ImagePart& part = parts.emplace_back();
        part.input = &entry;
        part.info = info;
        part.track = entry_track(entry, part.info);
        part.settings = settings;
        part.settings.trace_excerpts = entry.trace_excerpts;
        part.settings.hidden_frames = entry.hidden_frames;
        part.start = entry.image_track->start;
        part.end = part.start + entry.image_track->length;
        part.consumers =
            start_track(part.info, part.settings, part.track.record, part.picture_failure);
    }
    return parts;
}

// Tells whether one forward pass can serve all tracks: same file, no entry in error, real spans
// that do not overlap. Gaps are allowed, so 0-100 then 150-300 passes, while 0-100 then 90-300
// does not. The last test keeps start plus length from wrapping round.
bool in_order(const std::vector<const ScanInput*>& entries)
{
    std::uint64_t after = 0;
    for (std::size_t at = 1; at < entries.size(); ++at) {
        const auto& span = entries[at]->image_track;
        if (!span || whole_file_track(*span) || entries[at]->path != entries[0]->path ||
            !entries[at]->error.empty() || span->start < after || span->length == 0 ||
            span->length > UINT64_MAX - span->start)
            return false;
        after = span->start + span->length;
    }
    return true;
}

// The image's records in order: its own, then its tracks', those from the
// first fault met on, `faulty`, read each by itself, so that a fault costs
// only the track it lies in.
std::optional<ImageScan> gather(ScannedTrack whole, std::vector<ImagePart>& parts,
                                std::size_t faulty, AnalysisContext& workspace,
                                const ScanSettings& settings, BlockPipeline* pipeline)
{
    ImageScan scan;
    scan.tracks.reserve(parts.size() + 1);
    scan.tracks.push_back(std::move(whole));
    // faulty equals the number of parts when there was no fault, which gives 0. With 10 tracks and
    // a fault at index 3, the first 3 records are kept and 7 tracks are read alone.
    scan.read_alone = parts.size() - faulty;
    for (std::size_t at = 0; at < parts.size(); ++at) {
        if (at < faulty) {
            scan.tracks.push_back(std::move(parts[at].track));
            continue;
        }
        std::optional<ScannedTrack> track =
            scan_input(*parts[at].input, workspace, settings, pipeline);
        if (!track)
            return std::nullopt;
        scan.tracks.push_back(std::move(*track));
    }
    return scan;
}

}  // namespace

// The entries must not be empty: the first is the image as a whole, the others are its tracks.
// Records come back in the same order, and nullopt means that the scan was stopped or a separate
// read gave no record.
std::optional<ImageScan> scan_image(const std::vector<const ScanInput*>& entries,
                                    AnalysisContext& workspace, const ScanSettings& settings,
                                    BlockPipeline* pipeline)
{
    const ScanInput& own = *entries.front();
    if (entries.size() < 2 || !own.error.empty() || own.stream || !in_order(entries))
        return scan_each(entries, workspace, settings, pipeline);
    const FileInHand in_hand(own.path);
    auto opened = open_decoded(own.path, OpenSettings{settings.stop, false});
    // Comes before the look at what was opened, so that an open cut short by a stop is not taken
    // for a file that cannot be read.
    if (settings.stop != nullptr && settings.stop->load())
        return std::nullopt;
    auto* image = std::get_if<OpenedInput>(&opened);
    if (image == nullptr || !shared_decode_serves(image->info))
        return scan_each(entries, workspace, settings, pipeline);

    ScannedTrack whole = entry_track(own, image->info);
    ScanSettings own_settings = settings;
    own_settings.hidden_frames = own.hidden_frames;
    std::string no_picture;
    TrackConsumers image_meters = start_track(image->info, own_settings, whole.record, no_picture);
    std::vector<ImagePart> parts = plan_parts(entries, image->info, settings);
    ImageRoute route{&image_meters, &parts, image->info.channels};
    tap_image(*image->input, route);

    const std::uint64_t expected = decode_report(*image->input).frames_expected;
    StoppableSource stoppable{decoded_source(*image->input), settings.stop};
    SampleSource source = stoppable_source(stoppable);
    std::uint64_t read_at = 0;
    // The number of parts stands for no fault; the first fault puts its index here, which also
    // ends the loop.
    std::size_t faulty = parts.size();
    for (std::size_t at = 0; at < parts.size() && faulty == parts.size(); ++at) {
        const PartRead read =
            read_part(source, read_at, expected, *image->input, workspace, pipeline, parts[at]);
        if (read == PartRead::stopped)
            return std::nullopt;
        if (read == PartRead::fault)
            faulty = at;
    }
    // The tracks before a fault are finished and the others will be read again, so the remaining
    // samples go to the image's meters alone.
    route.parts_off = true;
    // The rest of the image, for what belongs to the whole file.
    decode_through(source, settings);
    // The taps refer to the route, which is destroyed before the decoder, so they are taken off
    // once the last sample is through.
    set_sample_tap(*image->input, nullptr);
    set_coded_tap(*image->input, nullptr);
    // Taken after the decode has run through, so that it covers the whole file and not just the
    // tracks.
    const DecodeReport report = decode_report(*image->input);
    if (stoppable.stopped || report.stopped)
        return std::nullopt;
    TrackEnd end{settings.detect_mode, false};
    whole.record.verdict = Verdict::unknown;
    if (image->info.stored_md5)
        judge_image_read(report, whole.record, end);
    finish_track(ReadEnd::read, image_meters, end, {}, whole);

    return gather(std::move(whole), parts, faulty, workspace, settings, pipeline);
}

}  // namespace tonarium
