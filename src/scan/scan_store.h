// The scanner's side of the results store: where it lives, how a file is
// known in it, and which records go into it and come back out.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scan/input_list.h"
#include "scan/track_record.h"
#include "store/results_store.h"

namespace tonarium {

// $XDG_CACHE_HOME/tonarium/results.sqlite, or ~/.cache/tonarium/... when
// XDG_CACHE_HOME is unset or empty.
std::string default_store_path();

// Opens the store at `path` (the default when empty), making its folders
// first. On failure, says so on standard error, with what to do instead,
// and returns nothing.
std::optional<ResultsStore> open_store_or_say_why(const std::string& path);

// A path as the store knows it: absolute and without "." or ".." parts or
// doubled slashes, so "a.flac" in /music and "/music/./a.flac" are one file.
std::string store_path(const std::string& path);

// The file's identity as it is now; empty when it cannot be looked at.
std::optional<FileIdentity> identity_now(const std::string& path);

// What the store knows of the inputs before the scan: each file's identity
// (taken before it is checked, so a file changed during its check is checked
// again next time) and, unless `rescan`, the kept record when it is current.
struct StoreLookup {
    std::vector<std::optional<FileIdentity>> identities;
    std::vector<std::optional<std::string>> kept;
    std::size_t to_check = 0;  // inputs without a kept record
};
StoreLookup look_up_inputs(ResultsStore* store, const std::vector<ScanInput>& inputs,
                           int detect_mode, bool rescan);

// The kept record of `input`, as the scan would print it now: its path,
// album and name from the input, marked as cached. Empty when it cannot be
// read back (another layout): the file is checked again.
std::optional<TrackRecord> cached_record(const std::string& stored, const ScanInput& input);

// Whether a fresh record is worth keeping: one from a file that could be
// opened, whose picture, when asked for, was drawn.
bool worth_keeping(const TrackRecord& record);

// Keeps a fresh record for the file; what went wrong otherwise.
std::optional<std::string> keep_fresh_record(ResultsStore& store, const FileIdentity& file,
                                             const TrackRecord& record, int detect_mode);

}  // namespace tonarium
