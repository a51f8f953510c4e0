#include "store/results_store.h"

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/murmur3.h>
}

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace tonarium {

namespace {

// Each step brings the schema from the version before it to its own; a new
// schema adds a step here and raises store_schema_version, so an older store
// is carried forward, never rebuilt. Steps run in one transaction each.
struct Migration {
    std::int64_t version;
    const char* what;
    const char* sql;
};

constexpr Migration migrations[] = {
    {1, "records keyed on the path of each file",
     "CREATE TABLE migrations(version INTEGER PRIMARY KEY, applied_at INTEGER NOT NULL,"
     " what TEXT NOT NULL);"
     "CREATE TABLE records(path BLOB PRIMARY KEY NOT NULL, size INTEGER NOT NULL,"
     " mtime_ns INTEGER NOT NULL, device INTEGER NOT NULL, inode INTEGER NOT NULL,"
     " producer TEXT NOT NULL, detect_mode INTEGER NOT NULL, assessment TEXT NOT NULL,"
     " checked_at INTEGER NOT NULL, record BLOB NOT NULL);"},
    // Rows of the first schema have no checksum: they are never handed out
    // again, and the next scan of their files replaces them.
    {2, "records found by their audio too, kept unreadable ones, and checksums",
     "ALTER TABLE records ADD COLUMN fingerprint BLOB;"
     "ALTER TABLE records ADD COLUMN reusable INTEGER NOT NULL DEFAULT 1;"
     "ALTER TABLE records ADD COLUMN checksum INTEGER;"
     "CREATE INDEX records_by_audio ON records(fingerprint);"},
};

static_assert(std::size(migrations) == store_schema_version);

constexpr const char* row_columns =
    "path, size, mtime_ns, device, inode, fingerprint, producer, detect_mode, assessment,"
    " reusable, checked_at, record, checksum";

int primary_code(sqlite3* db)
{
    return sqlite3_errcode(db) & 0xff;
}

FailureKind kind_of(sqlite3* db)
{
    switch (primary_code(db)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return FailureKind::busy;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return FailureKind::read_only;
    case SQLITE_FULL:
        return FailureKind::full;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return FailureKind::damaged;
    default:
        return FailureKind::other;
    }
}

Failure sqlite_failure(sqlite3* db, const std::string& what)
{
    // A full disk reaches SQLite as an I/O error of some kind.
    if (sqlite3_system_errno(db) == ENOSPC)
        return failure(what + ": " + last_error(db) + " (the disk is full)", FailureKind::full);
    return failure(what + ": " + last_error(db), kind_of(db));
}

// SQLite's busy handler: waits a little and tries again until the wait has
// lasted store_busy_wait, telling the wait once when it grows long.
int wait_for_other_program(void* argument, int attempt)
{
    auto* wait = static_cast<StoreWait*>(argument);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0)
        wait->started = now;
    const auto waited = now - wait->started;
    if (waited >= store_busy_wait)
        return 0;
    if (waited >= store_wait_notice && !wait->told) {
        wait->told = true;
        if (wait->notice)
            wait->notice();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 20 ? 1 : 5));
    return 1;
}

std::unique_ptr<StoreWait> waiting_with(sqlite3* db, WaitNotice notice)
{
    auto wait = std::make_unique<StoreWait>();
    wait->notice = std::move(notice);
    sqlite3_busy_handler(db, wait_for_other_program, wait.get());
    return wait;
}

// Switches to write-ahead logging, which lasts with the file. SQLite does not
// call the busy handler for this switch, so two scans making one store at once
// would race on it: a busy attempt is retried here within the same wait.
Status use_write_ahead_log(sqlite3* db, StoreWait& wait)
{
    for (int attempt = 0;; ++attempt) {
        std::string error;
        Statement journal = prepare(db, "PRAGMA journal_mode=WAL", error);
        if (!journal)
            return failure("cannot use write-ahead logging: " + error, kind_of(db));
        if (sqlite3_step(journal.get()) == SQLITE_ROW) {
            const std::string mode = column_bytes(journal.get(), 0);
            if (mode == "wal")
                return {};
            return failure("cannot use write-ahead logging (the journal stays " + mode + ")");
        }
        if (kind_of(db) != FailureKind::busy || wait_for_other_program(&wait, attempt) == 0)
            return sqlite_failure(db, "cannot use write-ahead logging");
    }
}

Status apply_migrations(sqlite3* db)
{
    // BEGIN IMMEDIATE takes the write lock before the version is read, so
    // two scans making one store at once cannot both run a step.
    if (!execute(db, "BEGIN IMMEDIATE"))
        return sqlite_failure(db, "cannot lock the store");
    const auto version = query_integer(db, "PRAGMA user_version");
    if (!version) {
        Failure failed = failure(version.error().reason, kind_of(db));
        execute_regardless(db, "ROLLBACK");
        return failed;
    }
    for (const Migration& step : migrations) {
        if (step.version <= *version)
            continue;
        char bookkeeping[200];
        std::snprintf(bookkeeping, sizeof bookkeeping,
                      "INSERT INTO migrations VALUES(%lld, strftime('%%s','now'), '%s');"
                      "PRAGMA user_version = %lld; PRAGMA application_id = %lld;",
                      static_cast<long long>(step.version), step.what,
                      static_cast<long long>(step.version),
                      static_cast<long long>(store_application_id));
        if (!execute(db, step.sql) || !execute(db, bookkeeping)) {
            Failure failed = sqlite_failure(db, "cannot update the store's schema");
            execute_regardless(db, "ROLLBACK");
            return failed;
        }
    }
    if (!execute(db, "COMMIT")) {
        Failure failed = sqlite_failure(db, "cannot update the store's schema");
        execute_regardless(db, "ROLLBACK");
        return failed;
    }
    return {};
}

// Reads the header only: nothing is written before the file is known to be
// a results store (or empty). `version` is set to the schema found.
Status check_store(sqlite3* db, std::int64_t& version_found)
{
    // The three reads share one read transaction: another scan may be making
    // this store right now, and reading its header before that commit and
    // its tables after it would look like another program's database.
    if (!execute(db, "BEGIN"))
        return sqlite_failure(db, "cannot read the store");
    const auto application = query_integer(db, "PRAGMA application_id");
    const auto version = query_integer(db, "PRAGMA user_version");
    const auto tables = query_integer(db, "SELECT count(*) FROM sqlite_master");
    const FailureKind kind = kind_of(db);
    const int code = primary_code(db);
    execute_regardless(db, "COMMIT");
    if (!application || !version || !tables) {
        // The last read's failure says it, as the reads go on after one.
        const std::string& error = !tables    ? tables.error().reason
                                   : !version ? version.error().reason
                                              : application.error().reason;
        if (code == SQLITE_NOTADB)
            return failure("not a results store (" + error + ")", FailureKind::refused);
        return failure("cannot read the store (" + error + ")", kind);
    }
    const bool empty = *application == 0 && *version == 0 && *tables == 0;
    if (!empty && *application != store_application_id)
        return failure("not a results store (an SQLite database of another program)",
                       FailureKind::refused);
    if (*version > store_schema_version)
        return failure("written by a newer tonarium-scan (schema " + std::to_string(*version) +
                           ", this one reads up to " + std::to_string(store_schema_version) + ")",
                       FailureKind::refused);
    version_found = *version;
    return {};
}

// A 64-bit checksum of everything a row holds, each member with its length,
// so that no change of any byte of it goes unseen by chance.
std::int64_t row_checksum(const StoredRow& row)
{
    AVMurMur3* hash = av_murmur3_alloc();
    if (hash == nullptr)
        return 0;
    av_murmur3_init(hash);
    auto add_bytes = [&](const std::string& bytes) {
        const std::uint64_t size = bytes.size();
        av_murmur3_update(hash, reinterpret_cast<const std::uint8_t*>(&size), sizeof size);
        av_murmur3_update(hash, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    };
    auto add_number = [&](std::int64_t value) {
        av_murmur3_update(hash, reinterpret_cast<const std::uint8_t*>(&value), sizeof value);
    };
    add_bytes(row.file.path);
    add_number(row.file.size);
    add_number(row.file.mtime_ns);
    add_number(row.file.device);
    add_number(row.file.inode);
    add_bytes(row.fingerprint);
    add_bytes(row.producer);
    add_number(row.detect_mode);
    add_bytes(row.assessment);
    add_number(row.reusable ? 1 : 0);
    add_number(row.checked_at);
    add_bytes(row.record);
    std::uint8_t digest[16];
    av_murmur3_final(hash, digest);
    av_free(hash);
    std::int64_t checksum = 0;
    std::memcpy(&checksum, digest, sizeof checksum);
    return checksum;
}

// The row at the statement's cursor (columns in the order of row_columns),
// and whether it proves itself. A row of the first schema has no checksum:
// it is not damaged, but cannot be trusted either.
struct ReadRow {
    StoredRow row;
    bool verified = false;
    bool has_checksum = false;
};
ReadRow read_row(sqlite3_stmt* statement)
{
    ReadRow read;
    StoredRow& row = read.row;
    row.file.path = column_bytes(statement, 0);
    row.file.size = sqlite3_column_int64(statement, 1);
    row.file.mtime_ns = sqlite3_column_int64(statement, 2);
    row.file.device = sqlite3_column_int64(statement, 3);
    row.file.inode = sqlite3_column_int64(statement, 4);
    row.fingerprint = column_bytes(statement, 5);
    row.producer = column_bytes(statement, 6);
    row.detect_mode = sqlite3_column_int(statement, 7);
    row.assessment = column_bytes(statement, 8);
    row.reusable = sqlite3_column_int64(statement, 9) != 0;
    row.checked_at = sqlite3_column_int64(statement, 10);
    row.record = column_bytes(statement, 11);
    read.has_checksum = sqlite3_column_type(statement, 12) == SQLITE_INTEGER;
    read.verified = read.has_checksum && sqlite3_column_int64(statement, 12) == row_checksum(row);
    return read;
}

// A folder's name with one '/' after it, so that "/music/a" is not taken
// for a path below "/music/ab".
std::string folder_prefix(const std::string& folder)
{
    return !folder.empty() && folder.back() == '/' ? folder : folder + '/';
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path as an SQLite URI, every byte but the plainest escaped.
std::string file_uri(const std::string& path, const char* query)
{
    std::string uri = "file:";
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || byte == '/' || byte == '.' || byte == '-' || byte == '_') {
            uri += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            uri += escaped;
        }
    }
    return uri + query;
}

Status prepare_lookups(ResultsStore& store)
{
    std::string error;
    const std::string columns = row_columns;
    store.find =
        prepare(store.db.get(), "SELECT " + columns + " FROM records WHERE path = ?1", error);
    store.find_audio = prepare(store.db.get(),
                               "SELECT " + columns +
                                   " FROM records WHERE fingerprint = ?1 AND producer = ?2"
                                   " AND detect_mode = ?3 AND reusable = 1 LIMIT 8",
                               error);
    if (!store.find || !store.find_audio)
        return failure("cannot read the store: " + error, kind_of(store.db.get()));
    return {};
}

// A store that can be read but not written. In a folder that cannot be
// written, SQLite cannot make the shared-memory file a write-ahead log reads
// through; when no log is left beside the store, its file alone is the whole
// store, and is read as one that cannot change.
Result<ResultsStore> open_for_reading(const std::string& path, WaitNotice notice)
{
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    Opened opened = open_connection(file_uri(path, "?mode=ro"), flags);
    ResultsStore store;
    std::int64_t version = 0;
    Status refused;
    if (opened.db) {
        store.wait = waiting_with(opened.db.get(), notice);
        refused = check_store(opened.db.get(), version);
    }
    struct stat log {};
    const bool log_left = stat((path + "-wal").c_str(), &log) == 0 && log.st_size > 0;
    const bool unreadable =
        !opened.db || (!refused && refused.error().kind != FailureKind::refused);
    if (unreadable && !log_left) {
        opened = open_connection(file_uri(path, "?immutable=1"), flags);
        if (opened.db) {
            store.wait = waiting_with(opened.db.get(), notice);
            refused = check_store(opened.db.get(), version);
        }
    }
    if (!opened.db)
        return failure(opened.error, FailureKind::other);
    if (!refused)
        return refused.error();
    if (version < store_schema_version)
        return failure(
            "made by an older tonarium-scan, and it cannot be brought up to date "
            "where it cannot be written",
            FailureKind::read_only);
    store.db = std::move(opened.db);
    store.read_only = true;
    if (auto failed = prepare_lookups(store); !failed)
        return failed.error();
    return store;
}

bool writable(const std::string& path)
{
    return access(path.c_str(), W_OK) == 0 && access(folder_of(path).c_str(), W_OK) == 0;
}

}  // namespace

bool path_is_under(const std::string& path, const std::string& folder)
{
    if (path == folder)
        return true;
    const std::string prefix = folder_prefix(folder);
    return path.compare(0, prefix.size(), prefix) == 0;
}

Result<ResultsStore> read_results_store(const std::string& path, WaitNotice notice)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0)
        return failure(std::strerror(errno));
    if (!S_ISREG(info.st_mode))
        return failure("not a regular file", FailureKind::refused);
    if (!writable(path))
        return open_for_reading(path, std::move(notice));
    // A store that can be written is read through a connection that could
    // write: reading a write-ahead log needs its shared-memory file.
    Opened opened = open_connection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (!opened.db)
        return failure(opened.error);
    ResultsStore store;
    store.wait = waiting_with(opened.db.get(), std::move(notice));
    std::int64_t version = 0;
    if (auto refused = check_store(opened.db.get(), version); !refused)
        return refused.error();
    store.db = std::move(opened.db);
    if (auto failed = prepare_lookups(store); !failed)
        return failed.error();
    return store;
}

Result<ResultsStore> open_results_store(const std::string& path, WaitNotice notice)
{
    struct stat info {};
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
        return failure("not a regular file", FailureKind::refused);
    if (exists && !writable(path))
        return open_for_reading(path, std::move(notice));
    // An existing file is first looked at through a read-only connection:
    // even a read may write to a database (rolling back a journal left
    // beside it), and a file that is not ours must stay as it is.
    std::int64_t version = 0;
    if (exists) {
        Opened looking = open_connection(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        if (!looking.db)
            return failure(looking.error);
        const auto wait = waiting_with(looking.db.get(), notice);
        if (auto refused = check_store(looking.db.get(), version); !refused)
            return refused.error();
    }
    const int flags =
        SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE) | SQLITE_OPEN_NOMUTEX;
    Opened opened = open_connection(path, flags);
    if (!opened.db)
        return failure(opened.error);
    ResultsStore store;
    sqlite3* db = opened.db.get();
    store.wait = waiting_with(db, std::move(notice));
    if (auto refused = check_store(db, version); !refused)
        return refused.error();
    // Write-ahead logging: each record is committed on its own as it is
    // written, cheaply (synchronous=NORMAL syncs at checkpoints only), and a
    // scan reading the store does not wait for one writing it.
    if (auto failed = use_write_ahead_log(db, *store.wait); !failed)
        return failed.error();
    if (!execute(db, "PRAGMA synchronous=NORMAL"))
        return sqlite_failure(db, "cannot set up the store");
    if (auto failed = apply_migrations(db); !failed)
        return failed.error();

    store.db = std::move(opened.db);
    if (auto failed = prepare_lookups(store); !failed)
        return failed.error();
    std::string error;
    store.keep = prepare(store.db.get(),
                         "INSERT OR REPLACE INTO records(" + std::string(row_columns) +
                             ") VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                         error);
    if (!store.keep)
        return failure("cannot read the store: " + error, kind_of(store.db.get()));
    return store;
}

Status begin_reading(ResultsStore& store)
{
    if (!execute(store.db.get(), "BEGIN"))
        return sqlite_failure(store.db.get(), "cannot read the store");
    return {};
}

void end_reading(ResultsStore& store)
{
    execute_regardless(store.db.get(), "COMMIT");
}

namespace {

// Steps `statement` through its rows until one proves itself and passes
// `wanted`; a row that fails its checksum marks the result damaged.
template <class Wanted>
Result<FoundRow> first_good_row(sqlite3* db, sqlite3_stmt* statement, Wanted wanted)
{
    FoundRow found;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        ReadRow read = read_row(statement);
        if (read.has_checksum && !read.verified)
            found.damaged = true;
        if (read.verified && wanted(read.row)) {
            found.row = std::move(read.row);
            break;
        }
    }
    const bool failed = step != SQLITE_ROW && step != SQLITE_DONE;
    std::optional<Failure> failure_found;
    if (failed)
        failure_found = sqlite_failure(db, "cannot read the store");
    sqlite3_reset(statement);
    if (failure_found)
        return *failure_found;
    return found;
}

}  // namespace

Result<FoundRow> find_row(ResultsStore& store, const std::string& path)
{
    sqlite3_stmt* find = store.find.get();
    sqlite3_reset(find);
    bind_blob(find, 1, path);
    return first_good_row(store.db.get(), find, [](const StoredRow&) { return true; });
}

Result<FoundRow> find_row_by_audio(ResultsStore& store, const std::string& fingerprint,
                                   const std::string& producer, int detect_mode)
{
    sqlite3_stmt* find = store.find_audio.get();
    sqlite3_reset(find);
    bind_blob(find, 1, fingerprint);
    bind_text(find, 2, producer);
    bind_integer(find, 3, detect_mode);
    return first_good_row(store.db.get(), find, [](const StoredRow& row) { return row.reusable; });
}

Status keep_record(ResultsStore& store, const StoredRow& row)
{
    if (!store.keep)
        return failure("it is open for reading only", FailureKind::read_only);
    sqlite3_stmt* keep = store.keep.get();
    sqlite3_reset(keep);
    bind_blob(keep, 1, row.file.path);
    bind_integer(keep, 2, row.file.size);
    bind_integer(keep, 3, row.file.mtime_ns);
    bind_integer(keep, 4, row.file.device);
    bind_integer(keep, 5, row.file.inode);
    if (row.fingerprint.empty())
        sqlite3_bind_null(keep, 6);
    else
        bind_blob(keep, 6, row.fingerprint);
    bind_text(keep, 7, row.producer);
    bind_integer(keep, 8, row.detect_mode);
    bind_text(keep, 9, row.assessment);
    bind_integer(keep, 10, row.reusable ? 1 : 0);
    bind_integer(keep, 11, row.checked_at);
    bind_blob(keep, 12, row.record);
    bind_integer(keep, 13, row_checksum(row));
    const int step = sqlite3_step(keep);
    Status failed;
    if (step != SQLITE_DONE)
        failed = sqlite_failure(store.db.get(), "cannot keep a record");
    sqlite3_reset(keep);
    return failed;
}

Result<ListedRows> list_rows(ResultsStore& store, const RowFilter& filter)
{
    std::string error;
    Statement list = prepare(
        store.db.get(),
        "SELECT " + std::string(row_columns) + " FROM records WHERE checked_at >= ?1 ORDER BY path",
        error);
    if (!list)
        return failure("cannot read the store: " + error, kind_of(store.db.get()));
    bind_integer(list.get(), 1, filter.since);
    ListedRows listed;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(list.get())) == SQLITE_ROW) {
        ReadRow read = read_row(list.get());
        const StoredRow& row = read.row;
        if (!filter.under.empty()) {
            bool wanted = false;
            for (const std::string& folder : filter.under)
                wanted = wanted || path_is_under(row.file.path, folder);
            if (!wanted)
                continue;
        }
        if (read.has_checksum && !read.verified) {
            ++listed.damaged;
            continue;
        }
        if (!filter.assessments.empty()) {
            bool wanted = false;
            for (const std::string& name : filter.assessments)
                wanted = wanted || name == row.assessment;
            if (!wanted)
                continue;
        }
        listed.rows.push_back(std::move(read.row));
    }
    if (step != SQLITE_DONE)
        return sqlite_failure(store.db.get(), "cannot read the store");
    return listed;
}

namespace {

// Whether the file a row was kept for is certainly gone: it is missing, and
// the nearest folder above it that is there is on the file's own device (a
// drive that is not mounted leaves its mount point, on another device).
bool certainly_gone(const std::string& path, std::int64_t device)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 || (errno != ENOENT && errno != ENOTDIR))
        return false;
    std::string folder = path;
    for (;;) {
        folder = folder_of(folder);
        if (stat(folder.c_str(), &info) == 0)
            return S_ISDIR(info.st_mode) && static_cast<std::int64_t>(info.st_dev) == device;
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        if (folder == "/" || folder == ".")
            return false;
    }
}

}  // namespace

Result<std::size_t> prune_rows(ResultsStore& store, const std::vector<std::string>& under)
{
    std::string error;
    Statement list =
        prepare(store.db.get(), "SELECT path, device FROM records ORDER BY path", error);
    Statement forget = prepare(store.db.get(), "DELETE FROM records WHERE path = ?1", error);
    if (!list || !forget)
        return failure("cannot read the store: " + error, kind_of(store.db.get()));
    std::vector<std::string> gone;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(list.get())) == SQLITE_ROW) {
        const std::string path = column_bytes(list.get(), 0);
        bool wanted = under.empty();
        for (const std::string& folder : under)
            wanted = wanted || path_is_under(path, folder);
        if (wanted && certainly_gone(path, sqlite3_column_int64(list.get(), 1)))
            gone.push_back(path);
    }
    if (step != SQLITE_DONE)
        return sqlite_failure(store.db.get(), "cannot read the store");
    list.reset();
    if (!execute(store.db.get(), "BEGIN IMMEDIATE"))
        return sqlite_failure(store.db.get(), "cannot lock the store");
    for (const std::string& path : gone) {
        sqlite3_reset(forget.get());
        bind_blob(forget.get(), 1, path);
        if (sqlite3_step(forget.get()) != SQLITE_DONE) {
            Failure failed = sqlite_failure(store.db.get(), "cannot forget a record");
            execute_regardless(store.db.get(), "ROLLBACK");
            return failed;
        }
    }
    if (!execute(store.db.get(), "COMMIT")) {
        Failure failed = sqlite_failure(store.db.get(), "cannot forget the records");
        execute_regardless(store.db.get(), "ROLLBACK");
        return failed;
    }
    return gone.size();
}

}  // namespace tonarium
