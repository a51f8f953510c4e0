// What each job of a scan works with: an analysis workspace per job, and
// for jobs left over when there are fewer tracks than jobs, block pipelines
// that put them to work on the blocks of the tracks in hand.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/analyse_track.h"
#include "engine/block_pipeline.h"

namespace tonarium {

struct ScanWorkers {
    // One per job, reused from track to track; fewer than asked for when
    // memory ran out, none when not even one could be made.
    std::vector<TrackWorkspacePtr> workspaces;
    // One slot per workspace; null when the job analyses its blocks alone.
    std::vector<BlockPipelinePtr> pipelines;
};

// For `jobs` jobs (at least 1) on `tracks` tracks: no more workspaces than
// tracks (one at least), and the jobs beyond them shared out as pipeline
// threads.
ScanWorkers make_scan_workers(unsigned jobs, std::size_t tracks);

}  // namespace tonarium
