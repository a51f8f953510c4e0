// The store on real SQLite files: a record is found only for the very file
// and producer it was kept for, the listing filters by folder, assessment and
// date, and pruning forgets only files that are gone.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "store/results_store.h"
#include "support/wav_writer.h"

namespace tonarium {
namespace {

using test::TempDir;

ResultsStore opened(const std::string& path)
{
    auto store = open_results_store(path);
    if (auto* failure = std::get_if<StoreFailure>(&store))
        throw std::runtime_error(failure->reason);
    return std::move(std::get<ResultsStore>(store));
}

StoredRow row(const std::string& path, const std::string& assessment = "genuine",
              std::int64_t checked_at = 1000)
{
    StoredRow r;
    r.file = FileIdentity{path, 1234, 1700000000123456789, 2049, 77};
    r.producer = "scan 1";
    r.detect_mode = 0;
    r.assessment = assessment;
    r.checked_at = checked_at;
    r.record = std::string("rec\0ord ", 8) + path;
    return r;
}

TEST(ResultsStore, FindsARecordOnlyForTheSameFileProducerAndMode)
{
    TempDir dir;
    const std::string path = dir.file("results.sqlite");
    const StoredRow kept = row("/music/a\xff.flac");
    {
        ResultsStore store = opened(path);
        ASSERT_FALSE(keep_record(store, kept));
    }
    // Read back by a new connection: it was committed.
    ResultsStore store = opened(path);
    EXPECT_EQ(find_record(store, kept.file, "scan 1", 0), kept.record);

    struct Case {
        const char* what;
        void (*change)(FileIdentity&, std::string&, int&);
    };
    const Case stale[] = {
        {"another path", [](FileIdentity& f, std::string&, int&) { f.path += "x"; }},
        {"another size", [](FileIdentity& f, std::string&, int&) { f.size += 1; }},
        {"touched", [](FileIdentity& f, std::string&, int&) { f.mtime_ns += 1; }},
        {"another device", [](FileIdentity& f, std::string&, int&) { f.device += 1; }},
        {"another inode", [](FileIdentity& f, std::string&, int&) { f.inode += 1; }},
        {"another producer", [](FileIdentity&, std::string& p, int&) { p = "scan 2"; }},
        {"another mode", [](FileIdentity&, std::string&, int& m) { m = 8; }},
    };
    for (const Case& c : stale) {
        FileIdentity file = kept.file;
        std::string producer = kept.producer;
        int mode = kept.detect_mode;
        c.change(file, producer, mode);
        EXPECT_FALSE(find_record(store, file, producer, mode)) << c.what;
    }
    // A newer record of the same path replaces the old one.
    StoredRow newer = kept;
    newer.file.mtime_ns += 5;
    newer.record = "newer";
    ASSERT_FALSE(keep_record(store, newer));
    EXPECT_EQ(find_record(store, newer.file, "scan 1", 0), "newer");
    EXPECT_FALSE(find_record(store, kept.file, "scan 1", 0));
}

TEST(ResultsStore, MarksItsFileAndRecordsItsSchema)
{
    TempDir dir;
    const std::string path = dir.file("results.sqlite");
    { opened(path); }
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    auto integer = [&](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        sqlite3_step(statement);
        const std::int64_t value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    };
    EXPECT_EQ(integer("PRAGMA application_id"), store_application_id);
    EXPECT_EQ(integer("PRAGMA user_version"), store_schema_version);
    EXPECT_EQ(integer("SELECT max(version) FROM migrations"), store_schema_version);
    EXPECT_EQ(integer("SELECT count(*) FROM pragma_journal_mode WHERE journal_mode = 'wal'"), 1);
    sqlite3_close(db);
}

TEST(ResultsStore, ListsByFolderAssessmentAndDateInPathOrder)
{
    TempDir dir;
    ResultsStore store = opened(dir.file("results.sqlite"));
    for (const StoredRow& r : {row("/m/b/2.flac", "transcode", 3000), row("/m/a/1.flac"),
                               row("/m/ab/3.flac", "suspect", 2000), row("/m/a/sub/4.flac", "suspect"),
                               row("/other/5.flac", "transcode")})
        ASSERT_FALSE(keep_record(store, r));

    struct Case {
        const char* what;
        RowFilter filter;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"all", {}, {"/m/a/1.flac", "/m/a/sub/4.flac", "/m/ab/3.flac", "/m/b/2.flac", "/other/5.flac"}},
        {"a folder, not its namesakes", {{"/m/a"}, {}, 0}, {"/m/a/1.flac", "/m/a/sub/4.flac"}},
        {"a folder with a slash", {{"/m/a/"}, {}, 0}, {"/m/a/1.flac", "/m/a/sub/4.flac"}},
        {"two folders", {{"/other", "/m/b"}, {}, 0}, {"/m/b/2.flac", "/other/5.flac"}},
        {"a file", {{"/m/ab/3.flac"}, {}, 0}, {"/m/ab/3.flac"}},
        {"the root", {{"/"}, {}, 0}, {"/m/a/1.flac", "/m/a/sub/4.flac", "/m/ab/3.flac", "/m/b/2.flac", "/other/5.flac"}},
        {"assessments", {{}, {"transcode", "suspect"}, 0}, {"/m/a/sub/4.flac", "/m/ab/3.flac", "/m/b/2.flac", "/other/5.flac"}},
        {"folder and assessment", {{"/m"}, {"transcode"}, 0}, {"/m/b/2.flac"}},
        {"since", {{}, {}, 2000}, {"/m/ab/3.flac", "/m/b/2.flac"}},
        {"nothing that late", {{}, {}, 4000}, {}},
    };
    for (const Case& c : cases) {
        auto listed = list_rows(store, c.filter);
        ASSERT_TRUE(std::holds_alternative<std::vector<StoredRow>>(listed)) << c.what;
        std::vector<std::string> paths;
        for (const StoredRow& r : std::get<std::vector<StoredRow>>(listed))
            paths.push_back(r.file.path);
        EXPECT_EQ(paths, c.paths) << c.what;
    }
}

TEST(ResultsStore, PruneForgetsOnlyFilesThatAreGoneBelowTheFoldersGiven)
{
    TempDir dir;
    ResultsStore store = opened(dir.file("results.sqlite"));
    test::write_file(dir.file("here.flac"), {1});
    std::filesystem::create_directory(dir.file("kept"));
    for (const char* name : {"here.flac", "gone.flac", "kept/gone.flac", "no/such/dir.flac"})
        ASSERT_FALSE(keep_record(store, row(dir.file(name))));
    auto listed_paths = [&] {
        std::vector<std::string> paths;
        const auto listed = list_rows(store, {});
        for (const StoredRow& r : std::get<std::vector<StoredRow>>(listed))
            paths.push_back(r.file.path);
        return paths;
    };
    auto pruned = prune_rows(store, {dir.file("kept")});
    ASSERT_EQ(std::get<std::size_t>(pruned), 1u);
    EXPECT_EQ(listed_paths(), (std::vector<std::string>{dir.file("gone.flac"), dir.file("here.flac"),
                                                        dir.file("no/such/dir.flac")}));
    pruned = prune_rows(store, {});
    ASSERT_EQ(std::get<std::size_t>(pruned), 2u);
    EXPECT_EQ(listed_paths(), std::vector<std::string>{dir.file("here.flac")});
}

TEST(ResultsStore, PathIsUnderTakesWholeNames)
{
    struct Case {
        const char* path;
        const char* folder;
        bool under;
    };
    const Case cases[] = {
        {"/m/a/1.flac", "/m/a", true},  {"/m/a", "/m/a", true},     {"/m/ab/1.flac", "/m/a", false},
        {"/m/a/1.flac", "/m/a/", true}, {"/m/a/1.flac", "/", true}, {"/m", "/m/a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(path_is_under(c.path, c.folder), c.under) << c.path << " in " << c.folder;
}

}  // namespace
}  // namespace tonarium
