// The default output: one line per track, one per album, a summary line.
#pragma once

#include <string>

#include "scan/album_tally.h"
#include "scan/track_record.h"

namespace tonarium {

// ", track 03: Title" for a track of an album image (", track 03" without a
// title), as the text line and the pictures name it after the image's path.
// Not escaped.
std::string image_track_words(const ImageTrack& track);

// The line above the tracks (unless -q) saying what the columns are.
std::string text_legend();

// Assessment, reason, then the model's verdict, percentage and maximum
// probable boundary frequency, the traces, the path, and any notes in
// brackets; `colour` marks the assessment and the verdict with ANSI colours.
std::string track_text_line(const TrackRecord& track, bool colour);

// "album A/B: 1 of 12 transcodes: 04 (aac); 11 genuine; model: CDDA 97%"
std::string album_text_line(const AlbumTally& album, bool colour);

// The counts per assessment over everything, then the model's.

std::string summary_text_line(const ScanSummary& summary, bool colour);

}  // namespace tonarium
