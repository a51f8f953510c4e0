#include "scan/album_tally.h"

#include "decision/percentage.h"
#include "scan/assess_track.h"

namespace tonarium {

namespace {

// What an album line says of a named track: the short part of its reason.
std::string album_why(const TrackRecord& track)
{
    switch (track.assessment) {
    case Assessment::transcode:
        // A lossy file under a lossless name has no traces: its reason says it.
        if (!track.traces)
            return track.reason;
        return codec_words(*track.traces) + (track.complete ? "" : ", read in part");
    case Assessment::suspect:
        return wall_words(track);
    case Assessment::undecided:
        return track.reason;
    default:
        return {};
    }
}

}  // namespace

TrackCounts track_counts(const TrackRecord& track)
{
    return {track.verdict,          track.assessment,  track.complete,
            traces_detected(track), is_suspect(track), track.evidence};
}

void count_track(AlbumTally& tally, const TrackCounts& counts)
{
    ++tally.tracks;
    ++tally.assessed[static_cast<std::size_t>(counts.assessment)];
    switch (counts.verdict) {
    case Verdict::cdda:
        ++tally.cdda;
        break;
    case Verdict::mpeg:
        ++tally.mpeg;
        break;
    case Verdict::unknown:
        ++tally.unknown;
        break;
    case Verdict::lossy:
        ++tally.lossy;
        break;
    case Verdict::error:
        ++tally.errors;
        break;
    }
    if (counts.traces)
        ++tally.traces;
    if (counts.suspect)
        ++tally.suspect;
    if (was_checked(counts.verdict)) {
        fold_set_evidence(tally.evidence, counts.evidence);
        if (!counts.complete)
            ++tally.incomplete;
    }
}

void add_track(AlbumTally& tally, const TrackRecord& track)
{
    count_track(tally, track_counts(track));
    if (!tally.keep_names)
        return;
    if (named_in_album(track.assessment))
        tally.assessed_names[static_cast<std::size_t>(track.assessment)].push_back(
            {track.name, album_why(track)});
    if (track.verdict == Verdict::mpeg)
        tally.mpeg_names.push_back(track.name);
    else if (track.verdict == Verdict::unknown)
        tally.unknown_names.push_back(track.name);
    else if (track.verdict == Verdict::error)
        tally.error_names.push_back(track.name);
    if (is_suspect(track))
        tally.suspects.push_back({track.name, track.verdict == Verdict::mpeg,
                                  track.traces ? detected_codec(*track.traces) : TraceCodec::none});
}

AlbumConclusion conclude(const AlbumTally& tally)
{
    AlbumConclusion conclusion;
    if (tally.cdda + tally.mpeg + tally.unknown == 0)
        return conclusion;
    double probability = 0.0;
    switch (conclude_set(tally.evidence, probability)) {
    case TrackClass::mpeg:
        conclusion.verdict = Verdict::mpeg;
        conclusion.percent = truncated_percentage(probability);
        break;
    case TrackClass::cdda:
        conclusion.verdict = Verdict::cdda;
        conclusion.percent = truncated_percentage(probability);
        break;
    case TrackClass::not_qualified:
        break;
    }
    return conclusion;
}

}  // namespace tonarium
