// A small generated collection scanned end to end (make_scan_collection.cpp
// says what is in it). Every checked track must carry the numbers
// `tonarium -v` prints for the same samples as a 16-bit WAV file, albums and
// the summary the set conclusion of `tonarium -d`, and the records must be the
// same whatever the number of jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan/text_format.h"
#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

struct Track {
    std::string path;       // in the collection
    std::string reference;  // the same samples as a 16-bit WAV; empty when not checked
};

struct Collection {
    std::string root;
    std::string genuine;
    std::string mixed;
    std::string damaged;
    int frames = 0;             // of every whole track
    std::vector<Track> tracks;  // in the order a scan of `root` reports them

    const Track& track(const std::string& path) const
    {
        for (const Track& t : tracks)
            if (t.path == path)
                return t;
        throw std::runtime_error("not in the collection: " + path);
    }
};

// ctest makes the collection once per run (the scan_collection fixture); a
// test binary run on its own makes it when it is missing.
Collection read_collection()
{
    const std::string folder = TONARIUM_SCAN_COLLECTION;
    const std::string manifest = folder + "/collection.json";
    if (!std::filesystem::exists(manifest))
        shell(quoted(TONARIUM_SCAN_COLLECTION_MAKER) + " " + quoted(folder));
    const Bytes bytes = read_file(manifest);
    const json m = json::parse(bytes.begin(), bytes.end());
    Collection c;
    c.root = m.at("root").get<std::string>();
    c.genuine = m.at("genuine").get<std::string>();
    c.mixed = m.at("mixed").get<std::string>();
    c.damaged = m.at("damaged").get<std::string>();
    c.frames = m.at("frames").get<int>();
    for (const json& t : m.at("tracks"))
        c.tracks.push_back({t.at("path").get<std::string>(), t.at("reference").get<std::string>()});
    return c;
}

const Collection& collection()
{
    static const Collection made = read_collection();
    return made;
}

std::vector<json> json_lines(const std::string& text)
{
    std::vector<json> records;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        records.push_back(json::parse(line));
    return records;
}

std::vector<json> of_type(const std::vector<json>& records, const std::string& type)
{
    std::vector<json> selected;
    for (const json& record : records)
        if (record.at("type") == type)
            selected.push_back(record);
    return selected;
}

const char* const measurement_keys[] = {
    "hi_boundary_freq",           "lo_boundary_freq",   "hi_cut_freq",          "lo_cut_freq",
    "max_probable_boundary_freq", "phase_nonlinearity", "boundary_total_ratio", "cut_total_ratio"};

// A measurement as the tool prints it: a finite number with "%e", the rest
// as printf spells infinities and not-a-number.
bool same_as_printed(const json& value, const std::string& tool_text)
{
    if (value.is_null())
        return tool_text.find("inf") != std::string::npos ||
               tool_text.find("nan") != std::string::npos;
    return printed(value.get<double>()) == tool_text;
}

std::vector<std::string> references(const std::vector<json>& records, const std::string& album)
{
    std::vector<std::string> refs;
    for (const json& r : records)
        if (r.at("type") == "track" && (album.empty() || r.at("album") == album) &&
            r.at("measurements").is_object())
            refs.push_back(collection().track(r.at("path")).reference);
    return refs;
}

TEST(ScanCollection, EveryTrackCarriesTheToolsNumbersAndEveryAlbumItsConclusion)
{
    const Collection& c = collection();
    for (const int mode : {0, 8}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        const ScanToolRun run =
            run_scan_tool({"--format", "json", "-j2", "-m", std::to_string(mode), c.root});
        EXPECT_EQ(run.status, 3) << run.err;  // MPEG found, and unreadable files
        EXPECT_EQ(run.err, "");
        const std::vector<json> records = json_lines(run.out);
        const std::vector<json> tracks = of_type(records, "track");
        ASSERT_EQ(tracks.size(), c.tracks.size()) << run.out;

        for (std::size_t i = 0; i < tracks.size(); ++i) {
            const json& t = tracks[i];
            const Track& expected = c.tracks[i];
            SCOPED_TRACE(expected.path);
            EXPECT_EQ(t.at("path"), expected.path);
            EXPECT_EQ(t.at("album"), std::filesystem::path(expected.path).parent_path().string());
            if (expected.reference.empty())
                continue;
            const ToolReport tool = tonarium_report(expected.reference, mode);
            EXPECT_EQ(t.at("verdict"), tool.verdict);
            if (tool.percent >= 0)
                EXPECT_EQ(t.at("percent"), tool.percent);
            else
                EXPECT_TRUE(t.at("percent").is_null());
            for (std::size_t k = 0; k < 8; ++k)
                EXPECT_TRUE(same_as_printed(t.at("measurements").at(measurement_keys[k]),
                                            tool.measurements[k]))
                    << measurement_keys[k] << ": " << t.at("measurements").at(measurement_keys[k])
                    << " against " << tool.measurements[k];
            EXPECT_EQ(t.at("complete"), true);
            EXPECT_TRUE(t.at("error").is_null());
        }

        // What is not checked, and why.
        const json& corrupt = tracks[0];
        EXPECT_EQ(corrupt.at("verdict"), "error");
        EXPECT_FALSE(corrupt.at("error").get<std::string>().empty());
        const json& truncated = tracks[1];
        EXPECT_EQ(truncated.at("complete"), false);
        EXPECT_TRUE(truncated.at("measurements").is_object());
        ASSERT_EQ(truncated.at("notes").size(), 1u);
        EXPECT_EQ(truncated.at("notes")[0].get<std::string>().rfind("read ", 0), 0u)
            << truncated.at("notes")[0];
        EXPECT_NE(truncated.at("notes")[0].get<std::string>().find(" of 2.97 seconds"),
                  std::string::npos)
            << truncated.at("notes")[0];
        const json& lossy = tracks.back();
        EXPECT_EQ(lossy.at("verdict"), "lossy");
        EXPECT_EQ(lossy.at("source").at("codec"), "mp3");
        EXPECT_TRUE(lossy.at("measurements").is_null());

        // What the source was, and what was done to it.
        const json& deep = tracks[4];
        EXPECT_EQ(deep.at("source").at("bits"), 24);
        EXPECT_EQ(deep.at("notes"), json::array({"reduced from 24 bits to 16"}));
        const json& resampled = tracks[5];
        EXPECT_EQ(resampled.at("source").at("sample_rate"), 48000);
        ASSERT_EQ(resampled.at("notes").size(), 1u);
        EXPECT_EQ(resampled.at("notes")[0].get<std::string>().rfind("sample rate 48000 Hz", 0), 0u);
        EXPECT_EQ(tracks[3].at("source"), json({{"codec", "pcm_s16le"},
                                                {"sample_rate", 44100},
                                                {"channels", 3},
                                                {"bits", 16},
                                                {"seconds", c.frames / 44100.0}}));

        // Each album closes after its last track, and names what needs a look.
        const std::vector<json> albums = of_type(records, "album");
        ASSERT_EQ(albums.size(), 3u);
        EXPECT_EQ(albums[0].at("album"), c.damaged);
        EXPECT_EQ(albums[0].at("error_tracks"), json::array({"01 - Corrupt"}));
        EXPECT_EQ(albums[0].at("incomplete"), 1);
        EXPECT_EQ(albums[2].at("album"), c.mixed);
        EXPECT_EQ(albums[2].at("tracks"), 4);
        EXPECT_EQ(albums[2].at("lossy"), 1);
        json mpeg_names = json::array();
        for (const json& t : tracks)
            if (t.at("album") == c.mixed && t.at("verdict") == "mpeg")
                mpeg_names.push_back(
                    std::filesystem::path(t.at("path").get<std::string>()).stem().string());
        EXPECT_EQ(albums[2].at("mpeg_tracks"), mpeg_names);
        EXPECT_NE(mpeg_names, json::array());
        EXPECT_EQ(records.back().at("type"), "summary");
        EXPECT_EQ(records.back().at("tracks"), c.tracks.size());
        EXPECT_EQ(records.back().at("albums"), 3);

        // The album conclusions against the tool's set conclusion. With
        // skipping, the tool's later tracks start on what the earlier ones left
        // in the block buffer, so only the full analysis compares.
        if (mode == 0) {
            for (const json& album : {albums[1], albums[2]}) {
                const auto [verdict, percent] =
                    tonarium_set_conclusion(references(records, album.at("album")), mode);
                EXPECT_EQ(album.at("verdict"), verdict) << album;
                EXPECT_EQ(album.at("percent"), percent < 0 ? json(nullptr) : json(percent));
            }
        }
    }
}

// A track scanned alone gets its spare jobs on its blocks, one in a set gets
// one job of its own: the records must not differ. One track of each shape
// (stereo 16-bit, three channels, 24 bits reduced to 16, 48 kHz resampled),
// against the scan of their album on one job.
TEST(ScanCollection, AFileOnItsOwnGetsTheSameRecordWithTheSpareJobsOnItsBlocks)
{
    const Collection& c = collection();
    const std::vector<json> all =
        of_type(json_lines(run_scan_tool({"--format", "json", "-j1", c.genuine}).out), "track");
    ASSERT_EQ(all.size(), 4u);
    struct Case {
        std::string path;
        const char* jobs;
    };
    const Case cases[] = {
        {c.genuine + "/01 - Noise.flac", "2"},
        {c.genuine + "/02 - Noise, \"quoted\".wav", "3"},
        {c.genuine + "/03 - Deep.flac", "2"},
        {c.genuine + "/04 - Resampled.flac", "3"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path + " -j" + k.jobs);
        const auto in_all = std::find_if(all.begin(), all.end(),
                                         [&](const json& t) { return t.at("path") == k.path; });
        ASSERT_NE(in_all, all.end());
        ASSERT_TRUE(in_all->at("measurements").is_object());
        const std::vector<json> alone = of_type(
            json_lines(run_scan_tool({"--format", "json", "-j", k.jobs, k.path}).out), "track");
        ASSERT_EQ(alone.size(), 1u);
        EXPECT_EQ(alone[0], *in_all);
    }
}

// With spare jobs, a file's demuxer, decoders and meters run on threads of
// their own: a file that ends early, frames that fail their checksum or
// their decoding (an invalid residual), a tag after the last frame, a
// damaged stream on standard input and a mode that skips blocks must still
// come out as on one job, word for word.
TEST(ScanCollection, ADamagedFileOnItsOwnGetsTheSameRecordWithTheDecoderOnAThreadOfItsOwn)
{
    const Collection& c = collection();
    TempDir dir;
    const Bytes flac = read_file(c.genuine + "/01 - Noise.flac");
    const std::string cut = dir.file("cut.flac");
    write_file(cut, Bytes(flac.begin(), flac.begin() + static_cast<long>(flac.size() / 2)));
    const auto damage = [&](const std::string& name, Bytes bytes,
                            std::initializer_list<double> places) {
        for (const double place : places) {
            std::uint8_t& victim =
                bytes[static_cast<std::size_t>(place * static_cast<double>(bytes.size()))];
            victim = static_cast<std::uint8_t>(victim ^ 0x5A);
        }
        write_file(dir.file(name), bytes);
        return dir.file(name);
    };
    const std::string damaged = damage("flipped.flac", flac, {2.0 / 3.0});
    // Predictable content, coded as residuals: a flipped byte there makes
    // the decoder give up on the frame itself ("invalid residual", then
    // "qlevel -4 not supported" and "invalid subframe padding").
    const std::string tone_wav = dir.file("tone.wav");
    write_file(tone_wav, make_wav({}, lowpassed_noise(2, 88200, 6000.0, 4000.0, 5)));
    const std::string tone_flac = dir.file("tone.flac");
    shell("flac -s -f -o " + quoted(tone_flac) + " " + quoted(tone_wav));
    const std::string residual =
        damage("residual.flac", read_file(tone_flac), {0.302, 0.608, 0.812});
    Bytes tagged = flac;
    const char tag[] = "TAGA title after the last frame";
    tagged.insert(tagged.end(), tag, tag + sizeof tag - 1);
    tagged.resize(tagged.size() + 128 - (sizeof tag - 1), 0);
    const std::string tail = dir.file("tagged.flac");
    write_file(tail, tagged);
    struct Case {
        std::string path;
        const char* mode;
        bool piped;
    };
    const Case cases[] = {{cut, "0", false},      {damaged, "0", false},
                          {damaged, "8", false},  {c.genuine + "/03 - Deep.flac", "8", false},
                          {residual, "8", false}, {tail, "8", false},
                          {damaged, "8", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.path + " -m" + k.mode + (k.piped ? " piped" : ""));
        const std::string input = k.piped ? "-" : k.path;
        const std::string stdin_path = k.piped ? k.path : "";
        const ScanToolRun one = run_scan_tool(
            {"--no-store", "--format", "json", "-m", k.mode, "-j1", input}, {}, {}, stdin_path);
        const ScanToolRun spare = run_scan_tool(
            {"--no-store", "--format", "json", "-m", k.mode, "-j3", input}, {}, {}, stdin_path);
        EXPECT_EQ(spare.status, one.status);
        EXPECT_EQ(spare.out, one.out);
    }
}

TEST(ScanCollection, SummaryIsTheSetConclusionOverAllTracksInOrder)
{
    const Collection& c = collection();
    const ScanToolRun run = run_scan_tool({"--format", "json", "-m0", c.genuine, c.mixed});
    const std::vector<json> records = json_lines(run.out);
    const json& summary = records.back();
    ASSERT_EQ(summary.at("type"), "summary");
    const auto [verdict, percent] = tonarium_set_conclusion(references(records, ""), 0);
    EXPECT_EQ(summary.at("verdict"), verdict);
    EXPECT_EQ(summary.at("percent"), percent < 0 ? json(nullptr) : json(percent));
    EXPECT_EQ(summary.at("albums"), 2);
    EXPECT_EQ(summary.at("lossy"), 1);
    EXPECT_EQ(summary.at("interrupted"), false);
}

// The records are the same bytes at any number of jobs; the text and CSV
// writers print those records, and the tests below check them once each.
TEST(ScanCollection, OutputDoesNotDependOnTheNumberOfJobs)
{
    const Collection& c = collection();
    const ScanToolRun one = run_scan_tool({"--format", "json", "-j1", c.root});
    EXPECT_EQ(one.status, 3);
    for (const std::vector<std::string>& jobs :
         {std::vector<std::string>{"-j2"}, std::vector<std::string>{"--jobs", "5"}}) {
        SCOPED_TRACE(jobs.back());
        std::vector<std::string> args{"--format", "json"};
        args.insert(args.end(), jobs.begin(), jobs.end());
        args.push_back(c.root);
        const ScanToolRun many = run_scan_tool(args);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.status, one.status);
    }
}

// The CSV as Python's csv module reads it, turned into JSON for the test.
json csv_as_python_reads_it(const std::string& csv_path)
{
    TempDir dir;
    const std::string out = dir.file("rows.json");
    shell(
        "/usr/bin/python3 -c 'import csv, json, sys; "
        "json.dump(list(csv.DictReader(open(sys.argv[1], newline=\"\"))), open(sys.argv[2], "
        "\"w\"))' " +
        quoted(csv_path) + " " + quoted(out));
    const Bytes bytes = read_file(out);
    return json::parse(bytes.begin(), bytes.end());
}

TEST(ScanCollection, CsvHoldsTheTrackRecordsAndReadsBackToTheSameNumbers)
{
    const Collection& c = collection();
    TempDir dir;
    const std::string csv_path = dir.file("scan.csv");
    const ScanToolRun csv_run = run_scan_tool({"--format", "csv", "-o", csv_path, c.root});
    EXPECT_EQ(csv_run.status, 3);
    EXPECT_EQ(csv_run.out, "");
    const json rows = csv_as_python_reads_it(csv_path);
    const std::vector<json> tracks =
        of_type(json_lines(run_scan_tool({"--format", "json", c.root}).out), "track");
    ASSERT_EQ(rows.size(), tracks.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const json& row = rows[i];
        const json& t = tracks[i];
        SCOPED_TRACE(t.at("path").get<std::string>());
        EXPECT_EQ(row.at("path"), t.at("path"));
        EXPECT_EQ(row.at("album"), t.at("album"));
        EXPECT_EQ(row.at("verdict"), t.at("verdict"));
        EXPECT_EQ(row.at("percent"), t.at("percent").is_null() ? "" : t.at("percent").dump());
        EXPECT_EQ(row.at("complete"), t.at("complete").dump());
        EXPECT_EQ(row.at("error"), t.at("error").is_null() ? "" : t.at("error").get<std::string>());
        for (const char* key : measurement_keys) {
            const json& value =
                t.at("measurements").is_object() ? t.at("measurements").at(key) : json(nullptr);
            const std::string field = row.at(key);
            if (value.is_null()) {
                EXPECT_EQ(field, "") << key;
            } else {
                // Bit for bit, not merely close.
                EXPECT_EQ(std::strtod(field.c_str(), nullptr), value.get<double>()) << key;
            }
        }
        const std::string seconds = row.at("seconds");
        if (t.at("source").is_object()) {
            EXPECT_EQ(std::strtod(seconds.c_str(), nullptr),
                      t.at("source").at("seconds").get<double>());
        }
    }
}

TEST(ScanCollection, TextShowsOneLinePerTrackAndAlbumLinesNamingTheMpegTracks)
{
    const Collection& c = collection();
    const ScanToolRun run = run_scan_tool({c.mixed, c.damaged + "/01 - Corrupt.flac"});
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The legend, one story per track with the path below those that need a
    // look, an album line per folder (a count kept with its noun where it
    // wraps), the summary and what to do.
    const std::string _(1, unbroken_space);
    EXPECT_EQ(
        run.out,
        "# assessment  track  what the evidence says: what to do (the path below each track\n"
        "# that needs a look; --verbose for the evidence in numbers)\n"
        "genuine    01 - Noise.wav  full band to 22.1 kHz, no codec trace; strong evidence\n"
        "transcode  02 - Mp3.flac  decoded from an MP3 (about 128 kbit/s, by its low-pass); "
        "strong evidence:\n"
        "           replace it from a lossless source\n"
        "           " +
            c.mixed +
            "/02 - Mp3.flac\n"
            "transcode  03 - Aac.wav  decoded from an AAC stream (192 kbit/s or more, a rough "
            "guess); strong\n"
            "           evidence: replace it from a lossless source\n"
            "           " +
            c.mixed +
            "/03 - Aac.wav\n"
            "lossy      04 - Lossy.mp3  a lossy file (mp3): nothing to check\n" +
            wrapped("album " + c.mixed + ": 2" + _ + "of" + _ + "4" + _ +
                        "transcodes: 02 - Mp3, 03 - Aac; 1" + _ + "lossy; 1" + _ + "genuine",
                    4, 100) +
            "error      01 - Corrupt.flac  could not be read: no audio stream: check the "
            "file\n"
            "           " +
            c.damaged + "/01 - Corrupt.flac\n" +
            wrapped("album " + c.damaged + ": 1" + _ + "of" + _ + "1" + _ + "error: 01 - Corrupt",
                    4, 100) +
            "summary: 5 tracks in 2 albums: 2 transcodes; 1 error; 1 lossy; 1 genuine\n"
            "what to do: 2 transcodes: replace them; 1 error: check it (its line says "
            "why)\n");
    EXPECT_EQ(run.out.find('\033'), std::string::npos);  // no colour into a pipe
}

TEST(ScanCollection, ExitStatusSaysWhatNeedsALook)
{
    const Collection& c = collection();
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"genuine tracks only", {c.genuine}, 0},
        {"a lossy file is no finding", {c.mixed + "/04 - Lossy.mp3"}, 0},
        {"a track judged MPEG", {c.mixed + "/02 - Mp3.flac"}, 1},
        {"a corrupt file", {c.damaged + "/01 - Corrupt.flac"}, 2},
        {"a truncated file", {c.damaged + "/02 - Truncated.flac"}, 2},
        {"a file that does not exist", {dir.file("missing.flac")}, 2},
        {"MPEG and a corrupt file", {c.mixed, c.damaged}, 3},
        {"a list that cannot be read", {"--files-from", dir.file("missing.list")}, 2},
        {"results that cannot be written", {"-o", dir.file("no/such/folder/out"), c.genuine}, 74},
        {"an unknown option", {"--bogus", c.genuine}, 64},
        {"a mode out of range", {"-m", "41", c.genuine}, 64},
        {"a mode that is no number", {"--mode", "fast", c.genuine}, 64},
        {"jobs below none", {"-j", "-1", c.genuine}, 64},
        {"an unknown format", {"--format", "xml", c.genuine}, 64},
        {"nothing to scan", {}, 64},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ScanToolRun run = run_scan_tool(k.args);
        EXPECT_EQ(run.status, k.status) << run.out << run.err;
        if (k.status == 64) {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err.rfind("tonarium-scan: ", 0), 0u) << run.err;
        }
    }
    const ScanToolRun missing = run_scan_tool({"-q", dir.file("missing.flac")});
    EXPECT_EQ(missing.out.rfind("error", 0), 0u) << missing.out;
    EXPECT_EQ(missing.out.rfind("error      missing.flac  could not be read: cannot open: No such "
                                "file or directory: check the file\n"
                                "           " +
                                    dir.file("missing.flac") + "\n",
                                0),
              0u)
        << missing.out;

    const ScanToolRun help = run_scan_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: tonarium-scan"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("--files-from"), std::string::npos);
    const ScanToolRun version = run_scan_tool({"--version", c.genuine});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "tonarium-scan 0.8\n");
}

TEST(ScanCollection, FilesFromListsReadLikeTheSamePathsOnTheCommandLine)
{
    const Collection& c = collection();
    TempDir dir;
    const std::vector<std::string> paths{c.mixed + "/02 - Mp3.flac", c.genuine,
                                         c.damaged + "/02 - Truncated.flac"};
    const ScanToolRun direct = run_scan_tool({"--format", "json", paths[0], paths[1], paths[2]});

    std::string nul_list;
    std::string line_list;
    for (const std::string& p : paths) {
        nul_list += p + '\0';
        line_list += p + "\r\n";
    }
    write_file(dir.file("nul.list"), Bytes(nul_list.begin(), nul_list.end()));
    write_file(dir.file("lines.list"), Bytes(line_list.begin(), line_list.end()));
    const ScanToolRun from_nul =
        run_scan_tool({"--format", "json", "--files-from", dir.file("nul.list")});
    const ScanToolRun from_stdin =
        run_scan_tool({"--format", "json", "--files-from", "-"}, {}, {}, dir.file("lines.list"));
    EXPECT_EQ(from_nul.out, direct.out);
    EXPECT_EQ(from_stdin.out, direct.out);
    EXPECT_EQ(from_nul.status, direct.status);
    EXPECT_EQ(of_type(json_lines(direct.out), "track").size(), 6u);
}

}  // namespace
}  // namespace tonarium::test
