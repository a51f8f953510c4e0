// The results store when things change or go wrong, through the built
// tonarium-scan: files retagged, moved or changed; scans started at once on
// one new store, a default store that is busy, read-only, full or not a store
// at all, bytes of the store changed on disk, and --prune with a collection's
// root missing. In every case the scan prints all its records.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

std::vector<json> tracks_in(const std::string& json_lines)
{
    std::vector<json> tracks;
    std::istringstream in(json_lines);
    std::string line;
    while (std::getline(in, line)) {
        const json record = json::parse(line);
        if (record["type"] == "track")
            tracks.push_back(record);
    }
    return tracks;
}

std::string bytes_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The records as a fresh scan prints them: the store's mark taken out.
std::vector<json> unmarked(std::vector<json> tracks)
{
    for (json& track : tracks)
        track.erase("cached");
    return tracks;
}

int cached_count(const std::vector<json>& tracks)
{
    int cached = 0;
    for (const json& track : tracks)
        cached += track.contains("cached") ? 1 : 0;
    return cached;
}

// Three short tracks (02 low-passed: a wall over bare rounding, suspect) and a
// file that is no audio, in one folder.
struct Music {
    TempDir dir;
    std::string music = dir.file("music");
    std::string cache = dir.file("cache");
    std::string store = cache + "/tonarium/results.sqlite";
    Music()
    {
        std::filesystem::create_directories(music);
        for (std::uint32_t i = 0; i < 3; ++i)
            write_file(music + "/0" + std::to_string(i + 1) + ".wav",
                       make_wav({}, lowpassed_noise(2, 20000, 9000.0, i == 1 ? 16000.0 : 21000.0,
                                                    40 + i)));
        write_file(music + "/04 broken.wav", Bytes{'n', 'o', 'p', 'e'});
    }
    // A scan with the default store ($XDG_CACHE_HOME), as JSON.
    ScanToolRun scan(std::vector<std::string> args = {}) const
    {
        args.insert(args.begin(), {"-q", "-j2", "--format", "json"});
        args.push_back(music);
        return run_scan_tool(args, {}, {"XDG_CACHE_HOME=" + cache});
    }
};

// A record follows the audio, not the file's name, date or tags.
TEST(ScanStoreFaults, ARetaggedOrMovedFileKeepsItsRecordAndChangedAudioIsCheckedAgain)
{
    const Music m;
    const std::string flac = m.music + "/06 flac.flac";
    write_file(m.dir.file("source.wav"),
               make_wav({}, lowpassed_noise(2, 30000, 9000.0, 21000.0, 77)));
    shell("flac -s -o " + quoted(flac) + " " + quoted(m.dir.file("source.wav")));
    const std::vector<json> fresh = tracks_in(m.scan().out);
    ASSERT_EQ(fresh.size(), 5u);
    auto cached_names = [](const std::vector<json>& tracks) {
        std::vector<std::string> names;
        for (const json& track : tracks)
            if (track.contains("cached"))
                names.push_back(std::filesystem::path(track["path"].get<std::string>()).stem());
        return names;
    };
    const std::vector<std::string> all{"01", "02", "03", "06 flac"};

    // Tags written: same audio, same record, not decoded again.
    shell("metaflac --set-tag=ARTIST=Someone --set-tag=REPLAYGAIN_TRACK_GAIN=-3.2 " + quoted(flac));
    std::vector<json> retagged = tracks_in(m.scan().out);
    EXPECT_EQ(cached_names(retagged), all);
    EXPECT_EQ(unmarked(retagged), fresh);

    // The folder moved and renamed: its records come along.
    const std::string moved = m.dir.file("moved music");
    std::filesystem::rename(m.music, moved);
    const ScanToolRun at_new_place =
        run_scan_tool({"-q", "-j2", "--format", "json", moved}, {}, {"XDG_CACHE_HOME=" + m.cache});
    const std::vector<json> moved_tracks = tracks_in(at_new_place.out);
    EXPECT_EQ(cached_names(moved_tracks), all);
    ASSERT_EQ(moved_tracks.size(), 5u);
    EXPECT_EQ(moved_tracks[4]["path"], moved + "/06 flac.flac");

    // A byte of the audio frames changed: checked again.
    std::string bytes = bytes_of(moved + "/06 flac.flac");
    bytes[bytes.size() - 100] ^= 0x55;
    write_file(moved + "/06 flac.flac", Bytes(bytes.begin(), bytes.end()));
    const std::vector<json> changed = tracks_in(
        run_scan_tool({"-q", "-j2", "--format", "json", moved}, {}, {"XDG_CACHE_HOME=" + m.cache})
            .out);
    EXPECT_EQ(cached_names(changed), (std::vector<std::string>{"01", "02", "03"}));
}

TEST(ScanStoreFaults, FourScansStartedAtOnceOnANewStoreAllPrintEveryRecord)
{
    const Music m;
    const std::vector<json> fresh = tracks_in(m.scan({"--no-store"}).out);
    ASSERT_EQ(fresh.size(), 4u);
    ChildPlan plan;
    plan.argv = {TONARIUM_SCAN_EXECUTABLE, "-q", "-j1", "--format", "json", m.music};
    plan.environment = {"XDG_CACHE_HOME=" + m.cache};
    plan.out = Output::pipe;
    plan.err = Output::pipe;
    std::vector<RunningChild> scans;
    for (int i = 0; i < 4; ++i)
        scans.push_back(start_child(plan));
    for (RunningChild& scan : scans) {
        const ToolRun run = finish_child(scan);
        EXPECT_EQ(run.status, 6) << run.err;  // the broken file, 02 suspect
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(unmarked(tracks_in(run.out)), fresh);
    }
    const std::vector<json> again = tracks_in(m.scan().out);
    EXPECT_EQ(unmarked(again), fresh);
    EXPECT_EQ(cached_count(again), 3);
}

// A write lock held for a few seconds by another program: the scan waits,
// says which store it waits for, and then keeps its records as usual.
TEST(ScanStoreFaults, AScanWaitsForABusyStoreAndSaysSo)
{
    const Music m;
    ASSERT_EQ(m.scan().status, 6);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(m.store.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread release([db] {
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    });
    const ScanToolRun waited = m.scan({"--rescan"});
    release.join();
    sqlite3_close(db);
    EXPECT_EQ(waited.status, 6);
    EXPECT_EQ(tracks_in(waited.out).size(), 4u);
    EXPECT_EQ(waited.err, "tonarium-scan: results store " + m.store +
                              ": waiting for another program that is using it\n");
    EXPECT_EQ(cached_count(tracks_in(m.scan().out)), 3);
}

// Runs `command` (a shell command line) after `mount` (another), in a mount
// namespace of its own, so that what is mounted is seen by the command alone.
void run_with_mount(const std::string& mount, const std::string& command)
{
    const std::string script = mount + " && exec " + command;
    const std::string line = "unshare -rm sh -c " + quoted(script) + " >/dev/null 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << line;
}

bool namespaces_allowed()
{
    return std::system("unshare -rm true >/dev/null 2>&1") == 0;
}

TEST(ScanStoreFaults, ADefaultStoreThatCannotBeUsedCostsOnlyItself)
{
    struct Case {
        const char* what;
        void (*make)(const std::string& store);
        std::string message;
    };
    const Case cases[] = {
        {"garbage",
         [](const std::string& store) {
             std::string bytes(9000, '\0');
             for (std::size_t i = 0; i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(i * 7919 % 251);
             write_file(store, Bytes(bytes.begin(), bytes.end()));
         },
         "not a results store (file is not a database); this scan goes on without it: nothing "
         "is read from it or kept in it"},
        {"another program's database",
         [](const std::string& store) {
             sqlite3* db = nullptr;
             sqlite3_open(store.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE notes(body TEXT)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         "not a results store (an SQLite database of another program); this scan goes on "
         "without it: nothing is read from it or kept in it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Music m;
        const ScanToolRun fresh = m.scan({"--no-store"});
        std::filesystem::create_directories(m.cache + "/tonarium");
        c.make(m.store);
        const std::string before = bytes_of(m.store);
        const ScanToolRun run = m.scan();
        EXPECT_EQ(run.status, fresh.status);
        EXPECT_EQ(run.out, fresh.out);
        EXPECT_EQ(run.err, "tonarium-scan: results store " + m.store + ": " + c.message + "\n");
        EXPECT_EQ(bytes_of(m.store), before);
        // The same store named on the command line stops the scan.
        EXPECT_EQ(run_scan_tool({"-q", "--store", m.store, m.music}).status, 74);
    }
}

TEST(ScanStoreFaults, AReadOnlyStoreServesItsRecordsAndKeepsNothingNew)
{
    if (!namespaces_allowed())
        GTEST_SKIP() << "no mount namespaces here";
    const Music m;
    const ScanToolRun first = m.scan();
    ASSERT_EQ(first.status, 6);
    const std::string folder = m.cache + "/tonarium";
    const std::string before = bytes_of(m.store);
    write_file(m.music + "/05 new.wav",
               make_wav({}, lowpassed_noise(2, 20000, 9000.0, 21000.0, 9)));
    const std::string out = m.dir.file("out.jsonl");
    const std::string err = m.dir.file("err.txt");
    const std::string scan = std::string(TONARIUM_SCAN_EXECUTABLE) + " -q -j2 --format json " +
                             quoted(m.music) + " >" + quoted(out) + " 2>" + quoted(err);
    const std::string read_only = "mount --bind " + quoted(folder) + " " + quoted(folder) +
                                  " && mount -o remount,bind,ro " + quoted(folder) + " " +
                                  quoted(folder);
    const std::string command = "env XDG_CACHE_HOME=" + quoted(m.cache) + " sh -c " +
                                quoted(scan + "; echo $? >" + quoted(m.dir.file("status")));
    run_with_mount(read_only, command);
    EXPECT_EQ(bytes_of(m.dir.file("status")), "6\n");
    const std::vector<json> tracks = tracks_in(bytes_of(out));
    ASSERT_EQ(tracks.size(), 5u);
    EXPECT_EQ(cached_count(tracks), 3);
    EXPECT_FALSE(tracks[4].contains("cached"));
    EXPECT_EQ(bytes_of(err), "tonarium-scan: results store " + m.store +
                                 ": cannot be written; its records are read, and this scan keeps "
                                 "no new ones\n");
    EXPECT_EQ(bytes_of(m.store), before);
    // The query reads it too.
    const std::string query = std::string(TONARIUM_SCAN_EXECUTABLE) +
                              " query --format json --store " + quoted(m.store) + " >" +
                              quoted(out) + " 2>" + quoted(err);
    run_with_mount(read_only, "sh -c " + quoted(query));
    EXPECT_EQ(tracks_in(bytes_of(out)).size(), 4u) << bytes_of(err);
}

TEST(ScanStoreFaults, AStoreOnAFullDiskCostsOnlyItsRecords)
{
    if (!namespaces_allowed())
        GTEST_SKIP() << "no mount namespaces here";
    const Music m;
    const ScanToolRun fresh = m.scan({"--no-store"});
    const std::string folder = m.cache + "/tonarium";
    std::filesystem::create_directories(folder);
    const std::string out = m.dir.file("out.jsonl");
    const std::string err = m.dir.file("err.txt");
    // Room for the store's first pages, not for all its records.
    const std::string tiny = "mount -t tmpfs -o size=64k none " + quoted(folder);
    const std::string scan = "XDG_CACHE_HOME=" + quoted(m.cache) + " " +
                             std::string(TONARIUM_SCAN_EXECUTABLE) + " -q -j2 --format json " +
                             quoted(m.music) + " >" + quoted(out) + " 2>" + quoted(err) +
                             "; echo $? >" + quoted(m.dir.file("status"));
    run_with_mount(tiny, "sh -c " + quoted(scan));
    EXPECT_EQ(bytes_of(m.dir.file("status")), "6\n");
    EXPECT_EQ(bytes_of(out), fresh.out);
    const std::string said = bytes_of(err);
    EXPECT_EQ(said.rfind("tonarium-scan: results store " + m.store + ": ", 0), 0u) << said;
    // "database or disk is full" when a record could not be kept, "(the disk
    // is full)" when the store could not even be opened.
    EXPECT_NE(said.find("full"), std::string::npos) << said;
}

// Bytes changed anywhere in the store: every record a rescan prints is the
// record a fresh scan makes, and the scan says the store is damaged.
TEST(ScanStoreFaults, AStoreWithChangedBytesNeverPrintsAnAlteredRecord)
{
    const Music m;
    const std::vector<json> fresh = unmarked(tracks_in(m.scan({"--no-store"}).out));
    std::mt19937 random(7);
    int damage_said = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove_all(m.cache);
        ASSERT_EQ(m.scan().status, 6);
        std::string bytes = bytes_of(m.store);
        ASSERT_GT(bytes.size(), 4096u);
        // Past the header page, where the records lie.
        for (int flip = 0; flip < 40; ++flip)
            bytes[4096 + random() % (bytes.size() - 4096)] ^= static_cast<char>(1 + random() % 255);
        write_file(m.store, Bytes(bytes.begin(), bytes.end()));
        const ScanToolRun rescan = m.scan();
        EXPECT_LT(rescan.status, 64) << rescan.err;
        EXPECT_EQ(unmarked(tracks_in(rescan.out)), fresh) << rescan.err;
        damage_said += rescan.err.find("damaged") != std::string::npos ? 1 : 0;
        const ScanToolRun query = run_scan_tool({"query", "--format", "json", "--store", m.store});
        for (const json& track : tracks_in(query.out)) {
            bool known = false;
            for (json expected : fresh) {
                expected["path"] = track["path"];
                expected["album"] = track["album"];
                known = known || expected == track;
            }
            EXPECT_TRUE(known) << track.dump();
        }
    }
    EXPECT_GT(damage_said, 0);
}

TEST(ScanStoreFaults, TheResultsAreNeverWrittenOverTheStore)
{
    const Music m;
    ASSERT_EQ(m.scan().status, 6);
    const std::string before = bytes_of(m.store);
    const ScanToolRun refused = m.scan({"-o", m.store});
    EXPECT_EQ(refused.status, 74);
    EXPECT_EQ(refused.err,
              "tonarium-scan: cannot write " + m.store + ": it is the results store\n");
    EXPECT_EQ(bytes_of(m.store), before);
}

TEST(ScanStoreFaults, PruneWithTheCollectionsRootMissingForgetsNothing)
{
    const Music m;
    ASSERT_EQ(m.scan().status, 6);
    const std::string moved = m.dir.file("elsewhere");
    std::filesystem::rename(m.music, moved);
    const ScanToolRun pruned =
        run_scan_tool({"-q", "--prune", m.music}, {}, {"XDG_CACHE_HOME=" + m.cache});
    EXPECT_EQ(pruned.status, 2) << pruned.err;  // the PATH itself cannot be read
    EXPECT_NE(pruned.err.find("tonarium-scan: --prune: " + m.music +
                              " is not there (No such file or directory); nothing below it is "
                              "forgotten\n"),
              std::string::npos)
        << pruned.err;
    const ScanToolRun listed = run_scan_tool({"query", "--format", "json", "--store", m.store});
    EXPECT_EQ(tracks_in(listed.out).size(), 4u);
}

}  // namespace
}  // namespace tonarium::test
