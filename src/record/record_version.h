// What made a track's record, as the results store compares it: a record kept
// by one producer is reused only by the same one. Raise a number here in the
// same change that alters what it names, or a rescan will print records the
// new code would not have made:
// - record_layout_version: a member added to, removed from or changed in
//   TrackRecord (or the records inside it), and its row of the member table
//   (record_members.cpp) with it, or the stored rows reordered;
// - a detector's version: anything that can change its numbers or findings
//   (the analysis and verdict, the trace detector, the content meter, the
//   assessment and its reasons, the notes of a read).
#pragma once

namespace tonarium {

constexpr int record_layout_version = 5;
constexpr int analysis_version =
    1;  // engine/, analysis/, likelihood/, scorer/: verdict and measurements
constexpr int traces_version = 7;      // traces/: the quantisation traces (4 was withdrawn)
constexpr int content_version = 4;     // content/: silence, level, bandwidth, rounding
constexpr int assessment_version = 4;  // scan/assess_track: assessment and reason
constexpr int reading_version = 1;     // decode/, scan/scan_track: source, notes, read problems

}  // namespace tonarium
