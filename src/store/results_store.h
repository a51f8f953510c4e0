// The results store: one SQLite file that keeps the record of every checked
// file, so that a later scan of an unchanged file reads it back instead of
// checking it again, and so that the findings can be listed without a scan.
//
// The store knows files and the bytes of their records, not what a record
// says: the scanner encodes and decodes them (scan/record_codec.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "store/sqlite_handle.h"

namespace tonarium {

// What tells a file from its older self: a file whose bytes may have changed
// differs in at least one of these.
struct FileIdentity {
    std::string path;  // absolute, as bytes: every name the system allows
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;  // modification time, nanoseconds since 1970
    std::int64_t device = 0;
    std::int64_t inode = 0;
};

// One kept record: the file it is for, what produced it, and when.
struct StoredRow {
    FileIdentity file;
    // The program and detector versions that made the record
    // (scan/record_version.h) and the detect mode it was checked in: a
    // record is reused only by the same producer in the same mode.
    std::string producer;
    int detect_mode = 0;
    std::string assessment;      // its assessment's name, for queries
    std::int64_t checked_at = 0;  // seconds since 1970, UTC
    std::string record;          // the encoded record
};

struct ResultsStore {
    Connection db;
    Statement find;
    Statement keep;
};

// Why a store cannot be used. `busy`: another program held it longer than
// the wait allows.
struct StoreFailure {
    std::string reason;
    bool busy = false;
};

// The schema this program reads and writes (PRAGMA user_version) and the
// mark of a results store in its header (PRAGMA application_id).
constexpr std::int64_t store_schema_version = 1;
constexpr std::int64_t store_application_id = 0x546f6e52;  // "TonR"

// How long a call waits for another program's write to finish.
constexpr int store_busy_milliseconds = 10000;

// Opens the store at `path`, making it when no file is there (its folder must
// exist) and bringing an older schema up to date. A file that is not a
// results store (another program's SQLite file, or no database at all) or
// one written by a newer schema is refused and left exactly as it is.
std::variant<ResultsStore, StoreFailure> open_results_store(const std::string& path);

// The encoded record kept for this very file from this producer and mode;
// empty when there is none or it is stale.
std::optional<std::string> find_record(ResultsStore& store, const FileIdentity& file,
                                       const std::string& producer, int detect_mode);

// Keeps `row`, replacing whatever was kept for its path, committed at once.
// What went wrong otherwise.
std::optional<std::string> keep_record(ResultsStore& store, const StoredRow& row);

// Every kept row whose path is one of `under` or below it (all rows when
// `under` is empty), checked at or after `since`, in byte order of paths.
struct RowFilter {
    std::vector<std::string> under;  // absolute paths
    std::vector<std::string> assessments;  // names; empty: every one
    std::int64_t since = 0;
};
std::variant<std::vector<StoredRow>, StoreFailure> list_rows(ResultsStore& store,
                                                             const RowFilter& filter);

// Forgets the rows of files that no longer exist, among those at or below
// `under` (all when empty). Returns how many were forgotten.
std::variant<std::size_t, StoreFailure> prune_rows(ResultsStore& store,
                                                   const std::vector<std::string>& under);

// True when `path` is `folder` or below it (byte-wise, on whole names).
bool path_is_under(const std::string& path, const std::string& folder);

}  // namespace tonarium
