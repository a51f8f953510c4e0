// A thin owner of SQLite's C handles: a connection and its prepared
// statements close themselves, and every call that can fail says why as a
// value, so the results store reads as plain steps.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "failure/result.h"

namespace tonarium {

struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct SqliteFinalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Connection = std::unique_ptr<sqlite3, SqliteClose>;
using Statement = std::unique_ptr<sqlite3_stmt, SqliteFinalize>;

// SQLite's own words for the connection's last failure.
std::string last_error(sqlite3* db);

// Opens `path` with `flags` (SQLITE_OPEN_*); the error's text otherwise.
struct Opened {
    Connection db;
    std::string error;  // empty when db is set
};
Opened open_connection(const std::string& path, int flags);

// A prepared statement, or null with `error` set.
Statement prepare(sqlite3* db, std::string_view sql, std::string& error);

// Runs statements without results; the failure's reason is SQLite's text.
Status execute(sqlite3* db, const char* sql);
// The same, for statements whose failure changes nothing for the caller: the
// ROLLBACK after a failure, the COMMIT that ends a read.
void execute_regardless(sqlite3* db, const char* sql);

// The first column of the first row of a one-value query (PRAGMA
// user_version); the failure's reason is SQLite's text.
Result<std::int64_t> query_integer(sqlite3* db, const char* sql);

// Binding helpers (1-based, as SQLite counts); blobs and text are copied.
void bind_blob(sqlite3_stmt* statement, int index, std::string_view bytes);
void bind_text(sqlite3_stmt* statement, int index, std::string_view text);
void bind_integer(sqlite3_stmt* statement, int index, std::int64_t value);

// A column's bytes (blob or text) as a string.
std::string column_bytes(sqlite3_stmt* statement, int column);

}  // namespace tonarium
