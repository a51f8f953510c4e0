// What each job of a scan works with: an analysis workspace per job, and
// for jobs left over when there are fewer tracks than jobs, block pipelines
// that put them to work on the blocks of the tracks in hand. Both are made
// at a job's first track, so a scan whose records all come from the results
// store makes none.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/analyse_track.h"
#include "engine/block_pipeline.h"

namespace tonarium {

struct ScanWorkers {
    // One slot per job, filled at the job's first track; a job uses only its
    // own slot.
    std::vector<AnalysisContextPtr> workspaces;
    // One slot per workspace; null when the job analyses its blocks alone.
    std::vector<BlockPipelinePtr> pipelines;
    unsigned threads_per_track = 1;
};

// For `jobs` jobs (at least 1) on `tracks` tracks: no more slots than tracks
// (one at least), and the jobs beyond them shared out as pipeline threads.
ScanWorkers plan_scan_workers(unsigned jobs, std::size_t tracks);

// Job `worker`'s workspace, made with its pipeline at the first call; null
// when the memory is not there (the next call tries again).
AnalysisContext* workspace_for(ScanWorkers& workers, std::size_t worker);

}  // namespace tonarium
