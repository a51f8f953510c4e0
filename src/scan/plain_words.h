// What a track's assessment means in words a collector can act on, from one
// table: what the evidence says, with its numbers, what to do about it, and
// how strong the evidence is. The record's `reason` keeps the terse,
// technical form ("mp3, high bitrate, grid at 528") for scripts and
// --verbose; these words are for people.
#pragma once

#include <optional>
#include <string>

#include "record/plain_story.h"
#include "record/track_record.h"

namespace tonarium {

PlainStory plain_story(const TrackRecord& record);

// What the summary tells to do with `count` tracks of an assessment:
// "replace them"; empty for genuine and lossy tracks.
std::string todo_for(Assessment assessment, int count);

// An encoder's usual bit rate for content that stops in a wall at `hz`:
// the cheapest of the common rates whose low-pass still reaches it. Empty
// for a codec without a low-pass table or a band above every rate's.
std::optional<int> rate_of_lowpass(const std::string& codec, double hz);

}  // namespace tonarium
