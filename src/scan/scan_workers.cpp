#include "scan/scan_workers.h"

#include <algorithm>

namespace tonarium {

ScanWorkers plan_scan_workers(unsigned jobs, std::size_t tracks)
{
    ScanWorkers workers;
    const unsigned wanted = static_cast<unsigned>(
        std::min<std::size_t>(std::max(jobs, 1u), std::max<std::size_t>(tracks, 1)));
    workers.workspaces.resize(wanted);
    workers.pipelines.resize(wanted);
    // With fewer tracks than jobs (one long file, a short album on many
    // cores), the jobs left over analyse the blocks of the tracks in hand.
    workers.threads_per_track = std::max(jobs, 1u) / wanted;
    return workers;
}

AnalysisContext* workspace_for(ScanWorkers& workers, std::size_t worker)
{
    AnalysisContextPtr& workspace = workers.workspaces[worker];
    if (!workspace) {
        workspace = make_analysis_context();
        if (!workspace)
            return nullptr;
        if (workers.threads_per_track >= 2)
            workers.pipelines[worker] = make_block_pipeline(workers.threads_per_track);
    }
    return workspace.get();
}

}  // namespace tonarium
