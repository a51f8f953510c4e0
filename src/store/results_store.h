// The results store: one SQLite file that keeps the record of every checked
// file, so that a later scan of an unchanged file reads it back instead of
// checking it again, and so that the findings can be listed without a scan.
//
// The store knows files and the bytes of their records, not what a record
// says: the scanner encodes and decodes them (scan/record_codec.h). Every
// row carries a checksum of all it holds, so a row altered on disk is told
// from a good one and never handed out.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "failure/result.h"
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
    // What the file's audio is, whatever its name and tags
    // (scan/audio_fingerprint.h); empty when it was not taken.
    std::string fingerprint;
    // The program and detector versions that made the record
    // (record/record_version.h) and the detect mode it was checked in: a
    // record is reused only by the same producer in the same mode.
    std::string producer;
    int detect_mode = 0;
    std::string assessment;  // its assessment's name, for queries
    // False for a record that is kept to be listed but never reused: the
    // file is checked again every time (it could not be read).
    bool reusable = true;
    std::int64_t checked_at = 0;  // seconds since 1970, UTC
    std::string record;           // the encoded record
};

// Every call reports its failure as a Failure (failure/result.h) whose kind
// says why a store cannot be used, or a call on it failed: busy (another
// program held it longer than the wait allows), read_only (it can be read but
// not written), full (the disk or the file system's quota is full), damaged
// (SQLite found the file corrupt), refused (not a results store, or a newer
// one: never written to), other for the rest.

// Called once per wait that has lasted `store_wait_notice`, with the store's
// connection still waiting: the scanner says which store it waits for.
using WaitNotice = std::function<void()>;

// How long a call waits for another program's write to finish, and after how
// long of it the wait is told.
constexpr std::chrono::milliseconds store_busy_wait{10000};
constexpr std::chrono::milliseconds store_wait_notice{2000};

// What a busy connection waits with (its address is SQLite's busy-handler
// argument, so it lives apart from the connection that may move).
struct StoreWait {
    WaitNotice notice;
    std::chrono::steady_clock::time_point started{};
    bool told = false;
};

struct ResultsStore {
    Connection db;
    Statement find;
    Statement find_audio;
    Statement keep;
    bool read_only = false;
    std::unique_ptr<StoreWait> wait;
};

// The schema this program reads and writes (PRAGMA user_version) and the
// mark of a results store in its header (PRAGMA application_id).
constexpr std::int64_t store_schema_version = 2;
constexpr std::int64_t store_application_id = 0x546f6e52;  // "TonR"

// Opens the store at `path`, making it when no file is there (its folder must
// exist) and bringing an older schema up to date. A file that is not a
// results store (another program's SQLite file, or no database at all) or
// one written by a newer schema is refused and left exactly as it is. A store
// that can be read but not written (a read-only file or folder) is opened for
// reading, with `read_only` set. `notice` is called when a wait for another
// program grows long.
Result<ResultsStore> open_results_store(const std::string& path, WaitNotice notice = {});

// Opens an existing store for reading only: nothing is made, migrated or
// written.
Result<ResultsStore> read_results_store(const std::string& path, WaitNotice notice = {});

// Lookups may share one read transaction: between these two, every lookup
// sees the store as it was at the first. No write may come in between.
Status begin_reading(ResultsStore& store);
void end_reading(ResultsStore& store);

// What is kept for a path. `damaged` when a row is there but fails its
// checksum: it is as good as missing.
struct FoundRow {
    std::optional<StoredRow> row;
    bool damaged = false;
};
Result<FoundRow> find_row(ResultsStore& store, const std::string& path);

// A reusable row, for any path, of a file whose audio has this fingerprint,
// made by `producer` in `detect_mode`.
Result<FoundRow> find_row_by_audio(ResultsStore& store, const std::string& fingerprint,
                                   const std::string& producer, int detect_mode);

// Keeps `row`, replacing whatever was kept for its path, committed at once.
Status keep_record(ResultsStore& store, const StoredRow& row);

// Every kept row whose path is one of `under` or below it (all rows when
// `under` is empty), checked at or after `since`, in byte order of paths.
// Rows that fail their checksum are counted, not listed.
struct RowFilter {
    std::vector<std::string> under;        // absolute paths
    std::vector<std::string> assessments;  // names; empty: every one
    std::int64_t since = 0;
};
struct ListedRows {
    std::vector<StoredRow> rows;
    std::size_t damaged = 0;
};
Result<ListedRows> list_rows(ResultsStore& store, const RowFilter& filter);

// Forgets the rows of files that are certainly gone, among those at or below
// `under` (all when empty): the file is missing, and the nearest folder above
// it that is there lies on the file's own device. A file below a drive that is
// not mounted now (its mount point is there, on another device) is kept.
// Returns how many were forgotten.
Result<std::size_t> prune_rows(ResultsStore& store, const std::vector<std::string>& under);

// True when `path` is `folder` or below it (byte-wise, on whole names).
bool path_is_under(const std::string& path, const std::string& folder);

}  // namespace tonarium
