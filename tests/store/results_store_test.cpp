// The store on real SQLite files: a record is found only for the very file
// and producer it was kept for, the listing filters by folder, assessment and
// date, and pruning forgets only files that are gone.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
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
    if (!store)
        throw std::runtime_error(store.error().reason);
    return std::move(*store);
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

std::optional<StoredRow> found(const Result<FoundRow>& result)
{
    if (!result)
        throw std::runtime_error(result.error().reason);
    return result->row;
}

void expect_same_row(const std::optional<StoredRow>& got, const StoredRow& want)
{
    ASSERT_TRUE(got);
    EXPECT_EQ(got->file.path, want.file.path);
    EXPECT_EQ(got->file.size, want.file.size);
    EXPECT_EQ(got->file.mtime_ns, want.file.mtime_ns);
    EXPECT_EQ(got->file.device, want.file.device);
    EXPECT_EQ(got->file.inode, want.file.inode);
    EXPECT_EQ(got->fingerprint, want.fingerprint);
    EXPECT_EQ(got->producer, want.producer);
    EXPECT_EQ(got->detect_mode, want.detect_mode);
    EXPECT_EQ(got->assessment, want.assessment);
    EXPECT_EQ(got->reusable, want.reusable);
    EXPECT_EQ(got->checked_at, want.checked_at);
    EXPECT_EQ(got->record, want.record);
}

TEST(ResultsStore, KeepsEveryMemberAndFindsRowsByPathAndByAudio)
{
    TempDir dir;
    const std::string path = dir.file("results.sqlite");
    StoredRow kept = row("/music/a\xff.flac");
    kept.fingerprint = std::string("fp\0one", 6);
    {
        ResultsStore store = opened(path);
        ASSERT_TRUE(keep_record(store, kept));
    }
    // Read back by a new connection: it was committed.
    ResultsStore store = opened(path);
    expect_same_row(found(find_row(store, kept.file.path)), kept);
    EXPECT_FALSE(found(find_row(store, kept.file.path + "x")));
    expect_same_row(found(find_row_by_audio(store, kept.fingerprint, "scan 1", 0)), kept);
    EXPECT_FALSE(found(find_row_by_audio(store, "fp", "scan 1", 0)));
    EXPECT_FALSE(found(find_row_by_audio(store, kept.fingerprint, "scan 2", 0)));
    EXPECT_FALSE(found(find_row_by_audio(store, kept.fingerprint, "scan 1", 8)));

    // A row that is not to be reused is found by its path, never by its audio.
    StoredRow unreadable = row("/music/broken.flac", "error");
    unreadable.fingerprint = "fp two";
    unreadable.reusable = false;
    ASSERT_TRUE(keep_record(store, unreadable));
    expect_same_row(found(find_row(store, unreadable.file.path)), unreadable);
    EXPECT_FALSE(found(find_row_by_audio(store, "fp two", "scan 1", 0)));

    // A newer record of the same path replaces the old one.
    StoredRow newer = kept;
    newer.file.mtime_ns += 5;
    newer.record = "newer";
    ASSERT_TRUE(keep_record(store, newer));
    expect_same_row(found(find_row(store, kept.file.path)), newer);
}

// Any byte of a row changed on disk: the row is as good as missing, and the
// lookup and the listing say that the store is damaged.
TEST(ResultsStore, ARowChangedOnDiskIsNeverHandedOut)
{
    TempDir dir;
    const std::string path = dir.file("results.sqlite");
    const char* changes[] = {
        "UPDATE records SET record = CAST('recorx' AS BLOB)", "UPDATE records SET size = size + 1",
        "UPDATE records SET assessment = 'transcode'",        "UPDATE records SET checked_at = 1",
        "UPDATE records SET checksum = checksum + 1",
    };
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        std::filesystem::remove(path);
        StoredRow kept = row("/music/a.flac");
        kept.fingerprint = "fp";
        {
            ResultsStore store = opened(path);
            ASSERT_TRUE(keep_record(store, kept));
            ASSERT_EQ(sqlite3_exec(store.db.get(), change, nullptr, nullptr, nullptr), SQLITE_OK);
        }
        ResultsStore store = opened(path);
        const auto by_path = find_row(store, kept.file.path);
        EXPECT_FALSE(by_path->row);
        EXPECT_TRUE(by_path->damaged);
        EXPECT_FALSE(find_row_by_audio(store, "fp", "scan 1", 0)->row);
        const auto listed = list_rows(store, {});
        EXPECT_TRUE(listed->rows.empty());
        EXPECT_EQ(listed->damaged, 1u);
    }
}

TEST(ResultsStore, MarksItsFileAndRecordsItsSchema)
{
    TempDir dir;
    const std::string path = dir.file("results.sqlite");
    {
        opened(path);
    }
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
    for (const StoredRow& r :
         {row("/m/b/2.flac", "transcode", 3000), row("/m/a/1.flac"),
          row("/m/ab/3.flac", "suspect", 2000), row("/m/a/sub/4.flac", "suspect"),
          row("/other/5.flac", "transcode")})
        ASSERT_TRUE(keep_record(store, r));

    struct Case {
        const char* what;
        RowFilter filter;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"all",
         {},
         {"/m/a/1.flac", "/m/a/sub/4.flac", "/m/ab/3.flac", "/m/b/2.flac", "/other/5.flac"}},
        {"a folder, not its namesakes", {{"/m/a"}, {}, 0}, {"/m/a/1.flac", "/m/a/sub/4.flac"}},
        {"a folder with a slash", {{"/m/a/"}, {}, 0}, {"/m/a/1.flac", "/m/a/sub/4.flac"}},
        {"two folders", {{"/other", "/m/b"}, {}, 0}, {"/m/b/2.flac", "/other/5.flac"}},
        {"a file", {{"/m/ab/3.flac"}, {}, 0}, {"/m/ab/3.flac"}},
        {"the root",
         {{"/"}, {}, 0},
         {"/m/a/1.flac", "/m/a/sub/4.flac", "/m/ab/3.flac", "/m/b/2.flac", "/other/5.flac"}},
        {"assessments",
         {{}, {"transcode", "suspect"}, 0},
         {"/m/a/sub/4.flac", "/m/ab/3.flac", "/m/b/2.flac", "/other/5.flac"}},
        {"folder and assessment", {{"/m"}, {"transcode"}, 0}, {"/m/b/2.flac"}},
        {"since", {{}, {}, 2000}, {"/m/ab/3.flac", "/m/b/2.flac"}},
        {"nothing that late", {{}, {}, 4000}, {}},
    };
    for (const Case& c : cases) {
        auto listed = list_rows(store, c.filter);
        ASSERT_TRUE(listed) << c.what;
        std::vector<std::string> paths;
        for (const StoredRow& r : listed->rows)
            paths.push_back(r.file.path);
        EXPECT_EQ(paths, c.paths) << c.what;
    }
}

TEST(ResultsStore, PruneForgetsOnlyFilesThatAreCertainlyGone)
{
    TempDir dir;
    ResultsStore store = opened(dir.file("results.sqlite"));
    test::write_file(dir.file("here.flac"), {1});
    std::filesystem::create_directory(dir.file("kept"));
    struct stat folder {};
    ASSERT_EQ(stat(dir.file("kept").c_str(), &folder), 0);
    // Rows of files on this folder's device, and one of a file that was on
    // another device: its drive is not mounted now.
    for (const char* name : {"here.flac", "gone.flac", "kept/gone.flac", "no/such/dir.flac",
                             "kept/drive/unmounted.flac"}) {
        StoredRow r = row(dir.file(name));
        r.file.device = static_cast<std::int64_t>(folder.st_dev) +
                        (std::string(name).find("drive") != std::string::npos ? 1 : 0);
        ASSERT_TRUE(keep_record(store, r));
    }
    auto listed_paths = [&] {
        std::vector<std::string> paths;
        const auto listed = list_rows(store, {});
        for (const StoredRow& r : listed->rows)
            paths.push_back(r.file.path);
        return paths;
    };
    auto pruned = prune_rows(store, {dir.file("kept")});
    ASSERT_EQ(*pruned, 1u);
    EXPECT_EQ(listed_paths(),
              (std::vector<std::string>{dir.file("gone.flac"), dir.file("here.flac"),
                                        dir.file("kept/drive/unmounted.flac"),
                                        dir.file("no/such/dir.flac")}));
    pruned = prune_rows(store, {});
    ASSERT_EQ(*pruned, 2u);
    EXPECT_EQ(listed_paths(), (std::vector<std::string>{dir.file("here.flac"),
                                                        dir.file("kept/drive/unmounted.flac")}));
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
