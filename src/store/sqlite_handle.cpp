#include "store/sqlite_handle.h"

namespace tonarium {

std::string last_error(sqlite3* db)
{
    return db != nullptr ? sqlite3_errmsg(db) : "out of memory";
}

Opened open_connection(const std::string& path, int flags)
{
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Opened opened{Connection(raw), {}};
    if (result != SQLITE_OK) {
        opened.error = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(result);
        opened.db.reset();
    }
    return opened;
}

Statement prepare(sqlite3* db, std::string_view sql, std::string& error)
{
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &raw, nullptr) != SQLITE_OK) {
        error = last_error(db);
        sqlite3_finalize(raw);
        return nullptr;
    }
    return Statement(raw);
}

Status execute(sqlite3* db, const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return {};
    std::string error = message != nullptr ? message : last_error(db);
    sqlite3_free(message);
    return failure(std::move(error));
}

void execute_regardless(sqlite3* db, const char* sql)
{
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

Result<std::int64_t> query_integer(sqlite3* db, const char* sql)
{
    std::string error;
    Statement statement = prepare(db, sql, error);
    if (!statement)
        return failure(std::move(error));
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_ROW)
        return sqlite3_column_int64(statement.get(), 0);
    if (step == SQLITE_DONE)
        return std::int64_t{0};
    return failure(last_error(db));
}

void bind_blob(sqlite3_stmt* statement, int index, std::string_view bytes)
{
    // An empty blob would otherwise bind as NULL.
    sqlite3_bind_blob64(statement, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                        SQLITE_TRANSIENT);
}

void bind_text(sqlite3_stmt* statement, int index, std::string_view text)
{
    sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void bind_integer(sqlite3_stmt* statement, int index, std::int64_t value)
{
    sqlite3_bind_int64(statement, index, value);
}

std::string column_bytes(sqlite3_stmt* statement, int column)
{
    const void* data = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    return data != nullptr
               ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size))
               : std::string();
}

}  // namespace tonarium
