#include "scan/scan_workers.h"

#include <algorithm>

namespace tonarium {

ScanWorkers make_scan_workers(unsigned jobs, std::size_t tracks)
{
    ScanWorkers workers;
    const std::size_t wanted = std::min<std::size_t>(jobs, std::max<std::size_t>(tracks, 1));
    while (workers.workspaces.size() < wanted) {
        TrackWorkspacePtr workspace = make_track_workspace();
        if (!workspace)
            break;
        workers.workspaces.push_back(std::move(workspace));
    }
    workers.pipelines.resize(workers.workspaces.size());
    if (workers.workspaces.empty())
        return workers;
    // With fewer tracks than jobs (one long file, a short album on many
    // cores), the jobs left over analyse the blocks of the tracks in hand.
    const unsigned threads_per_track = jobs / static_cast<unsigned>(workers.workspaces.size());
    if (threads_per_track >= 2 && tracks > 0)
        for (BlockPipelinePtr& pipeline : workers.pipelines)
            pipeline = make_block_pipeline(threads_per_track);
    return workers;
}

}  // namespace tonarium
