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

void add_track(AlbumTally& tally, const TrackRecord& track)
{
    ++tally.tracks;
    const auto index = static_cast<std::size_t>(track.assessment);
    ++tally.assessed[index];
    if (tally.keep_names && named_in_album(track.assessment))
        tally.assessed_names[index].push_back({track.name, album_why(track)});
    switch (track.verdict) {
    case Verdict::cdda:
        ++tally.cdda;
        break;
    case Verdict::mpeg:
        ++tally.mpeg;
        if (tally.keep_names)
            tally.mpeg_names.push_back(track.name);
        break;
    case Verdict::unknown:
        ++tally.unknown;
        if (tally.keep_names)
            tally.unknown_names.push_back(track.name);
        break;
    case Verdict::lossy:
        ++tally.lossy;
        break;
    case Verdict::error:
        ++tally.errors;
        if (tally.keep_names)
            tally.error_names.push_back(track.name);
        break;
    }
    if (traces_detected(track))
        ++tally.traces;
    if (is_suspect(track)) {
        ++tally.suspect;
        if (tally.keep_names)
            tally.suspects.push_back({track.name, track.verdict == Verdict::mpeg,
                                      track.traces ? detected_codec(*track.traces)
                                                   : TraceCodec::none});
    }
    if (was_checked(track.verdict)) {
        fold_set_evidence(tally.evidence, track.evidence);
        if (!track.complete)
            ++tally.incomplete;
    }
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
