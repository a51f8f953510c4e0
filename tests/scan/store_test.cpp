// The results store end to end, through the built tonarium-scan on files and
// stores the tests make: a rescan prints the records of the first scan from
// the store, a changed file is checked again, a killed scan loses nothing,
// a store that is not a results store is refused and left as it is, two
// scans share one store, and the query lists what it holds.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan/scan_store.h"
#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {

// A file is kept under its absolute path with "." and ".." taken out and
// slashes single, however it was named on the command line: the same file
// named two ways is one record.
TEST(ScanStorePaths, EveryWayOfNamingAFileGivesOneKey)
{
    struct Case {
        const char* path;
        const char* folder;
        const char* key;
    };
    const Case cases[] = {
        {"/m/a.flac", "/w", "/m/a.flac"},
        {"/m//a.flac", "/w", "/m/a.flac"},
        {"/m/./a.flac", "/w", "/m/a.flac"},
        {"/m/x/../a.flac", "/w", "/m/a.flac"},
        {"/m/A/", "/w", "/m/A"},
        {"a.flac", "/w", "/w/a.flac"},
        {"a.flac", "/w/", "/w/a.flac"},
        {"./A/../a.flac", "/w", "/w/a.flac"},
        {"../a.flac", "/w/x", "/w/a.flac"},
        {"/", "/w", "/"},
        {"/..", "/w", "/"},
        {"/m/.hidden/a.flac", "/w", "/m/.hidden/a.flac"},
        {"/m/...", "/w", "/m/..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(store_path(c.path, c.folder), c.key) << c.path << " in " << c.folder;
}
namespace {

using nlohmann::json;

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::vector<json> tracks_of(const std::string& json_lines)
{
    std::vector<json> tracks;
    for (const std::string& line : lines_of(json_lines)) {
        const json record = json::parse(line);
        if (record["type"] == "track")
            tracks.push_back(record);
    }
    return tracks;
}

std::string contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A short track of noise low-passed at `cutoff`; each seed its own.
void write_track(const std::string& path, std::uint32_t seed, double cutoff = 21000.0)
{
    write_file(path, make_wav({}, lowpassed_noise(2, 20000, 9000.0, cutoff, seed)));
}

// music/A: two tracks, one whose name is not UTF-8, one silent; music/B: a
// track low-passed at 16 kHz and a file that is no audio at all (an error
// record, which the store keeps for the query but never reuses: it is
// checked again every time).
struct Collection {
    TempDir dir;
    std::string music = dir.file("music");
    std::string store = dir.file("store/results.sqlite");
    Collection()
    {
        std::filesystem::create_directories(music + "/A");
        std::filesystem::create_directories(music + "/B");
        write_track(music + "/A/01 first.wav", 1);
        write_track(music + "/A/02 caf\xe9\xff.wav", 2);
        write_file(music + "/A/03 silence.wav", make_wav({}, std::vector<std::int16_t>(40000, 0)));
        write_track(music + "/B/01 low.wav", 3, 16000.0);
        write_file(music + "/B/02 broken.wav", Bytes{'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    }
    ScanToolRun scan(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"-q", "-j2", "--store", store});
        return run_scan_tool(args);
    }
    ScanToolRun query(std::vector<std::string> args) const
    {
        args.insert(args.begin(), {"query", "--store", store});
        return run_scan_tool(args);
    }
};

// The records of a rescan with the store's marks taken out, for comparison
// with a fresh scan; `marked` counts the marked records.
std::string without_marks(const std::string& output, const std::string& format, int& marked)
{
    marked = 0;
    std::string text;
    for (std::string line : lines_of(output)) {
        if (format == "json") {
            json record = json::parse(line);
            if (record.contains("cached")) {
                EXPECT_EQ(record["cached"], true) << line;
                ++marked;
                record.erase("cached");
            }
            line = record.dump();
        } else if (format == "csv") {
            // The field named "cached" in the header, its commas outside
            // quotes counted.
            const std::string header = output.substr(0, output.find('\n'));
            const std::size_t cached_column = static_cast<std::size_t>(std::count(
                header.begin(), header.begin() + static_cast<long>(header.find("cached")), ','));
            std::size_t field = 0;
            std::size_t at = 0;
            for (bool quoted = false; at < line.size() && field < cached_column; ++at) {
                quoted = line[at] == '"' ? !quoted : quoted;
                field += !quoted && line[at] == ',' ? 1u : 0u;
            }
            if (line.compare(at, 5, "true,") == 0) {
                ++marked;
                line.replace(at, 4, "false");
            }
        } else {
            // With --verbose, a line of its own below the track's story.
            if (line == "           (cached: read from the results store)") {
                ++marked;
                continue;
            }
        }
        text += line + "\n";
    }
    return text;
}

TEST(ScanStore, ARescanPrintsTheFirstScansRecordsFromTheStore)
{
    for (const std::string format : {"text", "json", "csv"}) {
        SCOPED_TRACE(format);
        const Collection c;
        const ScanToolRun first = c.scan({"-v", "--format", format, c.music});
        const ScanToolRun second = c.scan({"-v", "--format", format, c.music});
        ASSERT_EQ(first.err, "");
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(second.status, first.status);
        int fresh_marks = 0;
        int marked = 0;
        const std::string fresh = without_marks(first.out, format, fresh_marks);
        EXPECT_EQ(without_marks(second.out, format, marked), fresh);
        EXPECT_EQ(fresh_marks, 0);
        // Every track but the file that could not be read.
        EXPECT_EQ(marked, 4) << second.out;
        if (format == "json") {
            for (const json& track : tracks_of(second.out))
                EXPECT_EQ(track.contains("cached"), track["verdict"] != "error") << track.dump();
        }
    }
}

TEST(ScanStore, AChangedFileAnotherModeOrRescanIsCheckedAgain)
{
    const Collection c;
    auto cached_paths = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--format", "json", c.music});
        const ScanToolRun run = c.scan(args);
        std::vector<std::string> paths;
        for (const json& track : tracks_of(run.out))
            if (track.contains("cached"))
                paths.push_back(track["path"]);
        return paths;
    };
    const std::string first = c.music + "/A/01 first.wav";
    const std::string second = c.music + "/A/02 caf\\xE9\\xFF.wav";
    const std::string silence = c.music + "/A/03 silence.wav";
    const std::string low = c.music + "/B/01 low.wav";
    EXPECT_TRUE(cached_paths({}).empty());
    EXPECT_EQ(cached_paths({}), (std::vector<std::string>{first, second, silence, low}));

    // Same size, same bytes, a new modification time: the same audio, whose
    // record is found by it.
    const timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, (c.music + "/A/01 first.wav").c_str(), times, 0), 0);
    // Another track in the place of the silence, longer: checked again.
    std::filesystem::remove(c.music + "/A/03 silence.wav");
    write_file(c.music + "/A/03 silence.wav",
               make_wav({}, lowpassed_noise(2, 30000, 9000.0, 21000.0, 9)));
    EXPECT_EQ(cached_paths({}), (std::vector<std::string>{first, second, low}));
    EXPECT_EQ(cached_paths({}), (std::vector<std::string>{first, second, silence, low}));

    // Records of another detect mode are not this mode's.
    EXPECT_TRUE(cached_paths({"-m", "0"}).empty());
    EXPECT_EQ(cached_paths({"-m", "0"}).size(), 4u);
    EXPECT_TRUE(cached_paths({"-m", "0", "--rescan"}).empty());
    EXPECT_EQ(cached_paths({"-m", "0"}).size(), 4u);
    // Without a store nothing is read back.
    const ScanToolRun bare = run_scan_tool({"-q", "--no-store", "--format", "json", c.music});
    for (const json& track : tracks_of(bare.out))
        EXPECT_FALSE(track.contains("cached"));
}

TEST(ScanStore, ARecordWhosePictureFailedIsNotKept)
{
    // A file where album A's picture folder would go: A's pictures cannot be
    // drawn, B's can.
    const Collection c;
    const std::string pictures = c.dir.file("pictures");
    std::filesystem::create_directories(pictures);
    write_file(pictures + "/A", Bytes{'x'});
    const ScanToolRun drawn = c.scan({"--format", "json", "--spectrogram", pictures, c.music});
    std::vector<std::string> failed;
    for (const json& track : tracks_of(drawn.out))
        for (const std::string note : track["notes"])
            if (note.starts_with("picture: "))
                failed.push_back(track["path"]);
    EXPECT_EQ(failed.size(), 3u) << drawn.out;

    const ScanToolRun again = c.scan({"--format", "json", c.music});
    std::vector<std::string> fresh;
    int cached = 0;
    for (const json& track : tracks_of(again.out)) {
        if (track.contains("cached"))
            ++cached;
        else if (track["verdict"] != "error")
            fresh.push_back(track["path"]);
    }
    EXPECT_EQ(fresh, failed) << again.out;
    EXPECT_EQ(cached, 1) << again.out;
}

TEST(ScanStore, AScanKilledOutrightHasKeptEveryRecordItWrote)
{
    const Collection c;
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i) {
        files.push_back(c.dir.file("track-" + std::to_string(i) + ".wav"));
        write_track(files.back(), static_cast<std::uint32_t>(i + 20));
    }
    // Standard input, a pipe nobody writes: the scan waits on it for ever
    // once the tracks before it are done.
    const std::string out = c.dir.file("records.jsonl");
    ChildPlan plan;
    plan.argv = {
        TONARIUM_SCAN_EXECUTABLE, "-q", "-j1", "--store", c.store, "--format", "json", "-o", out};
    plan.argv.insert(plan.argv.end(), files.begin(), files.end());
    plan.argv.push_back("-");
    plan.input = Input::pipe;
    RunningChild child = start_child(plan);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (lines_of(contents(out)).size() < files.size() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill_and_wait(child, SIGKILL);
    const ToolRun killed = finish_child(child);
    ASSERT_EQ(killed.signal, SIGKILL) << "the scan ended before it was killed";

    const ScanToolRun again = c.scan({"--format", "json", files[0], files[1], files[2]});
    const std::vector<json> tracks = tracks_of(again.out);
    ASSERT_EQ(tracks.size(), files.size()) << again.out << again.err;
    for (const json& track : tracks)
        EXPECT_TRUE(track.contains("cached")) << track.dump();
}

void make_sqlite_file(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScanStore, AStoreThatIsNotAResultsStoreIsRefusedAndLeftAsItIs)
{
    struct Case {
        const char* what;
        std::string reason;  // in the message
        void (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"garbage", "not a results store (file is not a database)",
         [](const std::string& path) {
             std::string bytes(9000, '\0');
             for (std::size_t i = 0; i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(i * 7919 % 251);
             write_file(path, Bytes(bytes.begin(), bytes.end()));
         }},
        {"another program's database",
         "not a results store (an SQLite database of another program)",
         [](const std::string& path) {
             make_sqlite_file(path,
                              "CREATE TABLE notes(body TEXT); INSERT INTO notes VALUES('x');");
         }},
        {"a newer schema", "written by a newer tonarium-scan (schema 99",
         [](const std::string& path) {
             make_sqlite_file(path,
                              "PRAGMA application_id = 1416588882; PRAGMA user_version = 99;"
                              "CREATE TABLE records(path BLOB);");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Collection collection;
        std::filesystem::create_directories(collection.dir.file("store"));
        c.make(collection.store);
        const std::string before = contents(collection.store);
        const std::vector<std::string> files = names_in(collection.dir.file("store"));

        const ScanToolRun refused = collection.scan({collection.music});
        EXPECT_EQ(refused.status, 74);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err.rfind(
                      "tonarium-scan: results store " + collection.store + ": " + c.reason, 0),
                  0u)
            << refused.err;
        EXPECT_NE(refused.err.find("run with --no-store, or name another store with --store FILE"),
                  std::string::npos)
            << refused.err;
        EXPECT_EQ(collection.query({}).status, 74);
        EXPECT_EQ(contents(collection.store), before);
        EXPECT_EQ(names_in(collection.dir.file("store")), files);

        // The scan still runs when asked to do without.
        const ScanToolRun without = run_scan_tool({"-q", "--no-store", collection.music});
        EXPECT_EQ(without.status & 2, 2) << without.err;  // the broken file
        std::size_t stories = 0;                          // a track's further lines are indented
        for (const std::string& line : lines_of(without.out))
            stories += line.empty() || line[0] == ' ' ? 0u : 1u;
        EXPECT_EQ(stories, 9u) << without.out;
        EXPECT_EQ(contents(collection.store), before);
    }
}

TEST(ScanStore, TwoScansAtOnceShareOneStore)
{
    const Collection c;
    ChildPlan plan;
    plan.argv = {
        TONARIUM_SCAN_EXECUTABLE, "-q", "-j1", "--store", c.store, "--format", "json", c.music};
    plan.out = Output::pipe;
    plan.err = Output::pipe;
    RunningChild one = start_child(plan);
    RunningChild two = start_child(plan);
    const ToolRun first = finish_child(one);
    const ToolRun second = finish_child(two);
    EXPECT_EQ(first.status, second.status);
    for (const ToolRun* run : {&first, &second}) {
        EXPECT_EQ(run->err, "");
        EXPECT_EQ(tracks_of(run->out).size(), 5u);
    }
    const ScanToolRun third = c.scan({"--format", "json", c.music});
    int marked = 0;
    for (const json& track : tracks_of(third.out))
        marked += track.contains("cached") ? 1 : 0;
    EXPECT_EQ(marked, 4) << third.out;
}

TEST(ScanStore, TheQueryListsWhatTheStoreHoldsByAssessmentFolderAndDate)
{
    const Collection c;
    EXPECT_EQ(c.query({}).status, 74);  // no store yet
    const ScanToolRun scanned = c.scan({"--format", "json", c.music});
    // Every kept record, by its absolute path and assessment, in path order:
    // the file that could not be read too.
    std::vector<std::pair<std::string, std::string>> kept;
    for (const json& track : tracks_of(scanned.out))
        kept.emplace_back(track["path"], track["assessment"]);
    ASSERT_EQ(kept.size(), 5u);
    EXPECT_EQ(kept[4].second, "error");

    auto listed = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"--format", "json"});
        const ScanToolRun run = c.query(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        std::vector<std::pair<std::string, std::string>> tracks;
        for (const json& track : tracks_of(run.out))
            tracks.emplace_back(track["path"], track["assessment"]);
        return tracks;
    };
    EXPECT_EQ(listed({}), kept);
    EXPECT_EQ(listed({"--since", "2000-01-01"}), kept);
    EXPECT_TRUE(listed({"--since", "2999-12-31T23:59"}).empty());
    EXPECT_EQ(listed({"--under", c.music + "/B"}),
              (std::vector<std::pair<std::string, std::string>>{kept[3], kept[4]}));
    EXPECT_EQ(listed({"--assessment", "error,damaged"}),
              (std::vector<std::pair<std::string, std::string>>{kept[4]}));
    EXPECT_EQ(listed({"--under", c.music + "/A", "--under", c.music + "/B"}), kept);
    // A relative folder is taken from where the query runs, which here
    // holds no music.
    EXPECT_TRUE(listed({"--under", "A"}).empty());
    const std::string silence_class = kept[2].second;
    std::vector<std::pair<std::string, std::string>> of_class;
    for (const auto& track : kept)
        if (track.second == silence_class || track.second == "transcode")
            of_class.push_back(track);
    EXPECT_EQ(listed({"--assessment", silence_class + ",transcode"}), of_class);

    // The same writers as a scan: the text lines of the tracks, album lines
    // and the summary; CSV with its header.
    const ScanToolRun text = c.query({"-q", "--under", c.music + "/A"});
    EXPECT_EQ(
        text.out,
        "undecided  01 first.wav  the spectral model cannot tell, and no codec trace was found\n"
        "           " +
            c.music +
            "/A/01 first.wav\n"
            "undecided  02 caf\\xE9\\xFF.wav  the spectral model cannot tell, and no codec trace "
            "was found\n"
            "           " +
            c.music +
            "/A/02 caf\\xE9\\xFF.wav\n"
            "undecided  03 silence.wav  digital silence: nothing to judge\n"
            "           " +
            c.music +
            "/A/03 silence.wav\n"
            "album " +
            c.music +
            "/A: 3 of 3 undecided: 01 first, 02 caf\\xE9\\xFF, 03 silence\n"
            "summary: 3 tracks in 1 album: 3 undecided\n"
            "what to do: 3 undecided: listen to them if they matter\n");
    // A filter lists its tracks, and their album lines count the whole
    // album; the summary counts what was listed.
    const ScanToolRun errors = c.query({"-q", "--assessment", "error"});
    EXPECT_EQ(errors.out,
              "error      02 broken.wav  could not be read: cannot open: Invalid data found when "
              "processing input:\n"
              "           check the file\n"
              "           " +
                  c.music +
                  "/B/02 broken.wav\n"
                  "album " +
                  c.music +
                  "/B: 1 of 2 suspect: 01 low; 1 error: 02 broken\n"
                  "summary: 1 track in 1 album: 1 error\n"
                  "what to do: 1 error: check it (its line says why)\n");
    // An age counts back from now.
    EXPECT_EQ(listed({"--since", "7d"}), kept);
    EXPECT_EQ(listed({"--since", "100000w"}), kept);
    EXPECT_EQ(listed({"--since", "90s", "--assessment", "error"}),
              (std::vector<std::pair<std::string, std::string>>{kept[4]}));
    const ScanToolRun csv = c.query({"--format", "csv"});
    EXPECT_EQ(lines_of(csv.out).size(), 6u) << csv.out;

    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"--assessment", "transcodes"},
          {"--since", "yesterday"},
          {"--since", "2026-13-01"},
          {"--since", "7"},
          {"--since", "7y"},
          {"--since", "-7d"},
          {"--since", "7d2"},
          {"--format", "xml"},
          {"--frobnicate"}}) {
        const ScanToolRun run = c.query(wrong);
        EXPECT_EQ(run.status, 64) << wrong[0];
        EXPECT_EQ(run.out, "");
    }
}

TEST(ScanStore, PruneForgetsTheRecordsOfDeletedFiles)
{
    const Collection c;
    c.scan({c.music});
    auto paths = [&] {
        std::vector<std::string> listed;
        for (const json& track : tracks_of(c.query({"--format", "json"}).out))
            listed.push_back(track["path"]);
        return listed;
    };
    ASSERT_EQ(paths().size(), 5u);
    std::filesystem::remove(c.music + "/A/01 first.wav");
    std::filesystem::remove(c.music + "/B/01 low.wav");

    // Below the PATH given, after its scan.
    const ScanToolRun below = c.scan({"--prune", c.music + "/B"});
    EXPECT_EQ(below.err, "tonarium-scan: forgot 1 record of files that no longer exist\n");
    EXPECT_EQ(paths().size(), 4u);
    // Everywhere, with no scan.
    const ScanToolRun everywhere = c.scan({"--prune"});
    EXPECT_EQ(everywhere.status, 0);
    EXPECT_EQ(everywhere.out, "");
    EXPECT_EQ(everywhere.err, "tonarium-scan: forgot 1 record of files that no longer exist\n");
    EXPECT_EQ(paths(), (std::vector<std::string>{c.music + "/A/02 caf\\xE9\\xFF.wav",
                                                 c.music + "/A/03 silence.wav",
                                                 c.music + "/B/02 broken.wav"}));
    EXPECT_EQ(run_scan_tool({"--no-store", "--prune"}).status, 64);
}

}  // namespace
}  // namespace tonarium::test
