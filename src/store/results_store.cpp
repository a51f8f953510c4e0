#include "store/results_store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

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
};

static_assert(std::size(migrations) == store_schema_version);

bool is_busy(sqlite3* db)
{
    const int code = sqlite3_errcode(db) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

StoreFailure failure(sqlite3* db, const std::string& what)
{
    return StoreFailure{what + ": " + last_error(db), is_busy(db)};
}

std::optional<StoreFailure> apply_migrations(sqlite3* db)
{
    // BEGIN IMMEDIATE takes the write lock before the version is read, so
    // two scans making one store at once cannot both run a step.
    if (auto error = execute(db, "BEGIN IMMEDIATE"))
        return failure(db, "cannot lock the store");
    std::string error;
    const auto version = query_integer(db, "PRAGMA user_version", error);
    if (!version) {
        execute(db, "ROLLBACK");
        return StoreFailure{error, is_busy(db)};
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
        if (execute(db, step.sql) || execute(db, bookkeeping)) {
            StoreFailure failed = failure(db, "cannot update the store's schema");
            execute(db, "ROLLBACK");
            return failed;
        }
    }
    if (execute(db, "COMMIT")) {
        StoreFailure failed = failure(db, "cannot update the store's schema");
        execute(db, "ROLLBACK");
        return failed;
    }
    return std::nullopt;
}

// Reads the header only: nothing is written before the file is known to be
// a results store (or empty).
std::optional<StoreFailure> check_store(sqlite3* db)
{
    // The three reads share one read transaction: another scan may be making
    // this store right now, and reading its header before that commit and
    // its tables after it would look like another program's database.
    if (execute(db, "BEGIN"))
        return failure(db, "cannot read the store");
    std::string error;
    const auto application = query_integer(db, "PRAGMA application_id", error);
    const auto version = query_integer(db, "PRAGMA user_version", error);
    const auto tables = query_integer(db, "SELECT count(*) FROM sqlite_master", error);
    const bool busy = is_busy(db);
    execute(db, "COMMIT");
    if (!application || !version || !tables)
        return StoreFailure{"not a results store (" + error + ")", busy};
    const bool empty = *application == 0 && *version == 0 && *tables == 0;
    if (!empty && *application != store_application_id)
        return StoreFailure{"not a results store (an SQLite database of another program)"};
    if (*version > store_schema_version)
        return StoreFailure{"written by a newer tonarium-scan (schema " + std::to_string(*version) +
                            ", this one reads up to " + std::to_string(store_schema_version) + ")"};
    return std::nullopt;
}

FileIdentity identity_of(sqlite3_stmt* statement)
{
    FileIdentity file;
    file.path = column_bytes(statement, 0);
    file.size = sqlite3_column_int64(statement, 1);
    file.mtime_ns = sqlite3_column_int64(statement, 2);
    file.device = sqlite3_column_int64(statement, 3);
    file.inode = sqlite3_column_int64(statement, 4);
    return file;
}

// A folder's name with one '/' after it, so that "/music/a" is not taken
// for a path below "/music/ab".
std::string folder_prefix(const std::string& folder)
{
    return !folder.empty() && folder.back() == '/' ? folder : folder + '/';
}

}  // namespace

bool path_is_under(const std::string& path, const std::string& folder)
{
    if (path == folder)
        return true;
    const std::string prefix = folder_prefix(folder);
    return path.compare(0, prefix.size(), prefix) == 0;
}

std::variant<ResultsStore, StoreFailure> open_results_store(const std::string& path)
{
    struct stat info{};
    const bool exists = stat(path.c_str(), &info) == 0;
    if (exists && !S_ISREG(info.st_mode))
        return StoreFailure{"not a regular file"};
    // An existing file is first looked at through a read-only connection:
    // even a read may write to a database (rolling back a journal left
    // beside it), and a file that is not ours must stay as it is.
    if (exists) {
        Opened looking = open_connection(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
        if (!looking.db)
            return StoreFailure{looking.error};
        sqlite3_busy_timeout(looking.db.get(), store_busy_milliseconds);
        if (auto refused = check_store(looking.db.get()))
            return *refused;
    }
    const int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    Opened opened = open_connection(path, flags);
    if (!opened.db)
        return StoreFailure{opened.error};
    sqlite3* db = opened.db.get();
    sqlite3_busy_timeout(db, store_busy_milliseconds);
    if (auto refused = check_store(db))
        return *refused;
    // Write-ahead logging: each record is committed on its own as it is
    // written, cheaply (synchronous=NORMAL syncs at checkpoints only), and a
    // scan reading the store does not wait for one writing it.
    std::string error;
    Statement journal = prepare(db, "PRAGMA journal_mode=WAL", error);
    if (!journal || sqlite3_step(journal.get()) != SQLITE_ROW)
        return failure(db, "cannot use write-ahead logging");
    journal.reset();
    if (execute(db, "PRAGMA synchronous=NORMAL"))
        return failure(db, "cannot set up the store");
    if (auto failed = apply_migrations(db))
        return *failed;

    ResultsStore store{std::move(opened.db), nullptr, nullptr};
    store.find = prepare(store.db.get(),
                         "SELECT path, size, mtime_ns, device, inode, producer, detect_mode, record"
                         " FROM records WHERE path = ?1",
                         error);
    store.keep = prepare(store.db.get(),
                         "INSERT OR REPLACE INTO records(path, size, mtime_ns, device, inode,"
                         " producer, detect_mode, assessment, checked_at, record)"
                         " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                         error);
    if (!store.find || !store.keep)
        return StoreFailure{"cannot read the store: " + error};
    return store;
}

std::optional<std::string> find_record(ResultsStore& store, const FileIdentity& file,
                                       const std::string& producer, int detect_mode)
{
    sqlite3_stmt* find = store.find.get();
    sqlite3_reset(find);
    bind_blob(find, 1, file.path);
    std::optional<std::string> record;
    if (sqlite3_step(find) == SQLITE_ROW) {
        const FileIdentity kept = identity_of(find);
        const bool same_file = kept.size == file.size && kept.mtime_ns == file.mtime_ns &&
                               kept.device == file.device && kept.inode == file.inode;
        if (same_file && column_bytes(find, 5) == producer &&
            sqlite3_column_int64(find, 6) == detect_mode)
            record = column_bytes(find, 7);
    }
    sqlite3_reset(find);
    return record;
}

std::optional<std::string> keep_record(ResultsStore& store, const StoredRow& row)
{
    sqlite3_stmt* keep = store.keep.get();
    sqlite3_reset(keep);
    bind_blob(keep, 1, row.file.path);
    bind_integer(keep, 2, row.file.size);
    bind_integer(keep, 3, row.file.mtime_ns);
    bind_integer(keep, 4, row.file.device);
    bind_integer(keep, 5, row.file.inode);
    bind_text(keep, 6, row.producer);
    bind_integer(keep, 7, row.detect_mode);
    bind_text(keep, 8, row.assessment);
    bind_integer(keep, 9, row.checked_at);
    bind_blob(keep, 10, row.record);
    const int step = sqlite3_step(keep);
    std::optional<std::string> error;
    if (step != SQLITE_DONE)
        error = last_error(store.db.get());
    sqlite3_reset(keep);
    return error;
}

std::variant<std::vector<StoredRow>, StoreFailure> list_rows(ResultsStore& store,
                                                             const RowFilter& filter)
{
    std::string error;
    Statement list = prepare(store.db.get(),
                             "SELECT path, size, mtime_ns, device, inode, producer, detect_mode,"
                             " assessment, checked_at, record FROM records WHERE checked_at >= ?1"
                             " ORDER BY path",
                             error);
    if (!list)
        return StoreFailure{"cannot read the store: " + error};
    bind_integer(list.get(), 1, filter.since);
    std::vector<StoredRow> rows;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(list.get())) == SQLITE_ROW) {
        StoredRow row;
        row.file = identity_of(list.get());
        if (!filter.under.empty()) {
            bool wanted = false;
            for (const std::string& folder : filter.under)
                wanted = wanted || path_is_under(row.file.path, folder);
            if (!wanted)
                continue;
        }
        row.assessment = column_bytes(list.get(), 7);
        if (!filter.assessments.empty()) {
            bool wanted = false;
            for (const std::string& name : filter.assessments)
                wanted = wanted || name == row.assessment;
            if (!wanted)
                continue;
        }
        row.producer = column_bytes(list.get(), 5);
        row.detect_mode = sqlite3_column_int(list.get(), 6);
        row.checked_at = sqlite3_column_int64(list.get(), 8);
        row.record = column_bytes(list.get(), 9);
        rows.push_back(std::move(row));
    }
    if (step != SQLITE_DONE)
        return failure(store.db.get(), "cannot read the store");
    return rows;
}

std::variant<std::size_t, StoreFailure> prune_rows(ResultsStore& store,
                                                   const std::vector<std::string>& under)
{
    std::string error;
    Statement list = prepare(store.db.get(), "SELECT path FROM records ORDER BY path", error);
    Statement forget = prepare(store.db.get(), "DELETE FROM records WHERE path = ?1", error);
    if (!list || !forget)
        return StoreFailure{"cannot read the store: " + error};
    std::vector<std::string> gone;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(list.get())) == SQLITE_ROW) {
        const std::string path = column_bytes(list.get(), 0);
        bool wanted = under.empty();
        for (const std::string& folder : under)
            wanted = wanted || path_is_under(path, folder);
        struct stat info{};
        // Only a file that is certainly gone is forgotten: one behind a
        // folder that cannot be read now may be back later.
        if (wanted && lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR))
            gone.push_back(path);
    }
    if (step != SQLITE_DONE)
        return failure(store.db.get(), "cannot read the store");
    list.reset();
    if (execute(store.db.get(), "BEGIN IMMEDIATE"))
        return failure(store.db.get(), "cannot lock the store");
    for (const std::string& path : gone) {
        sqlite3_reset(forget.get());
        bind_blob(forget.get(), 1, path);
        if (sqlite3_step(forget.get()) != SQLITE_DONE) {
            StoreFailure failed = failure(store.db.get(), "cannot forget a record");
            execute(store.db.get(), "ROLLBACK");
            return failed;
        }
    }
    if (execute(store.db.get(), "COMMIT")) {
        StoreFailure failed = failure(store.db.get(), "cannot forget the records");
        execute(store.db.get(), "ROLLBACK");
        return failed;
    }
    return gone.size();
}

}  // namespace tonarium
