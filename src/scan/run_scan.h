// The whole run of tonarium-scan: command line, file list, the tracks on all
// cores, records in input order, album and summary conclusions, exit status.
//
// The scan itself is three steps with plain records between them, which the
// program and the Python module both call: prepare_scan lists the collection
// and opens the results store, run_scan_tracks checks the tracks and hands
// each record on in input order, finish_scan concludes the run. The outputs
// (the records in a format, the report page, the album sheets) take what the
// run hands on; they are the caller's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "scan/input_list.h"
#include "scan/scan_options.h"
#include "scan/scan_store.h"
#include "scan/scan_track.h"

namespace tonarium {

// Returns the exit status (record/exit_status.h).
int run_scan(int argc, const char* const* argv);

// What the first step lays out for the run.
struct ScanPlan {
    std::unique_ptr<ScanStore> store;  // none with --no-store
    CollectedInputs collected;         // the inputs in the order they are reported
    bool reuse = false;                // current records of unchanged files come from the store
    // The trace search's resources when the caller keeps them from run to
    // run (the Python module); else the run makes them at its first track.
    const TraceResources* trace_tools = nullptr;
};

// Checks that the outputs can be written, opens the results store and lists
// the collection: album images become their tracks, pictures are planned,
// discs joined. Messages go to standard error. Returns the exit status
// instead when nothing is left to run: a store or an output that cannot be
// used, a --files-from list that cannot be read, or --prune alone (done).
std::variant<ScanPlan, int> prepare_scan(const ScanOptions& options);

// When the run tells its sink how far it is.
enum class ScanMoment {
    track_due,   // a track is about to be handed on (and kept in the store)
    track_done,  // a track was handed on, or hidden
    waiting,     // about ten times a second while the run waits for a track
};

// Where the run hands its tracks, on the calling thread.
struct ScanSink {
    // Each track to show, in input order; `from_store` when its record was
    // read back for this very file (they come many at a time).
    std::function<void(const ScanInput& input, ScannedTrack& track, bool from_store)> take;
    // The tracks done so far and the path of the one started last (empty
    // when a track is due).
    std::function<void(std::size_t done, const std::string& current, ScanMoment moment)> progress;
};

// What the exit status says of the tracks shown.
struct ScanFindings {
    bool transcode = false;   // a track assessed transcode
    bool suspect = false;     // a track assessed suspect
    bool unreadable = false;  // a track that could not be read, or read only in part
};

struct ScanEnd {
    std::size_t emitted = 0;   // tracks handed on or hidden, in order
    bool interrupted = false;  // stopped before the last track
    ScanFindings findings;
};

// The folders that could not be listed, on standard error: found while the
// collection is listed, before any track is checked.
void say_input_errors(const std::vector<InputError>& errors);

// Checks every input on options.jobs threads, keeping fresh records in the
// store as they are handed on; `stop` ends the run as Ctrl-C does.
ScanEnd run_scan_tracks(ScanPlan& plan, const ScanOptions& options, const std::atomic<bool>& stop,
                        const ScanSink& sink);

// After a whole run with --prune, forgets the records of files gone below
// the PATHs (said on standard error). Returns the run's exit status; a
// folder that could not be listed hides files that were not checked.
int finish_scan(ScanPlan& plan, const ScanOptions& options, const ScanEnd& end);

}  // namespace tonarium
