// tonarium-scan --report DIR and `tonarium-scan report --from FILE DIR`, run
// as a user runs them: what the page holds, the messages and exit statuses.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

ToolRun scanner(const std::vector<std::string>& args, const std::string& stdin_bytes = {})
{
    ChildPlan plan;
    plan.argv = {TONARIUM_SCAN_EXECUTABLE};
    plan.argv.insert(plan.argv.end(), args.begin(), args.end());
    if (!stdin_bytes.empty()) {
        plan.input = Input::pipe;
        plan.bytes.assign(stdin_bytes.begin(), stdin_bytes.end());
    }
    plan.out = Output::pipe;
    plan.err = Output::pipe;
    plan.deadline_seconds = 120;
    return run_child(plan);
}

std::string text_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The JSON the page's script reads, taken out of index.html as the browser
// would: everything up to the first "</script" after the element opens.
json page_data(const std::string& dir)
{
    const std::string html = text_of(dir + "/index.html");
    const std::string open = R"(<script type="application/json" id="scan-data">)";
    const std::size_t start = html.find(open);
    EXPECT_NE(start, std::string::npos);
    if (start == std::string::npos)
        return nullptr;
    const std::size_t begin = start + open.size();
    const std::size_t end = html.find("</script", begin);
    return json::parse(html.substr(begin, end - begin));
}

std::vector<json> jsonl(const std::string& text)
{
    std::vector<json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    return lines;
}

// The records without the links the page adds.
json without_links(json records)
{
    for (json& record : records) {
        record.erase("picture_url");
        record.erase("sheet_url");
    }
    return records;
}

void write_noise(const std::string& path, std::uint32_t seed)
{
    write_file(path, make_wav({}, white_noise(2, 44100, 8000.0, seed)));
}

TEST(ReportOption, ThePageHoldsTheScansRecordsAndLinksThePicturesBesideIt)
{
    TempDir dir;
    const std::string collection = dir.file("collection");
    const std::string album = collection + "/A <&> b";
    fs::create_directories(album);
    write_noise(album + "/01 <script>&.wav", 1);
    write_noise(album + "/02.wav", 2);
    const std::string page = dir.file("page");
    const ToolRun run =
        scanner({"-q", "-j1", "-m8", "--format", "json", "--report", page, collection});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    const json data = page_data(page);
    EXPECT_EQ(without_links(data["records"]), json(jsonl(run.out)));
    EXPECT_EQ(data["run"]["detect_mode"], 8);
    EXPECT_EQ(data["run"]["scanner"], "tonarium-scan 0.8");
    EXPECT_EQ(data["run"]["paths"], json::array({collection}));
    EXPECT_EQ(data["page"]["source"], "scan");
    EXPECT_EQ(data["records"][0]["picture_url"],
              "./A%20%3C%26%3E%20b/01%20%3Cscript%3E%26.wav.png");
    EXPECT_EQ(data["records"][2]["type"], "album");
    EXPECT_EQ(data["records"][2]["sheet_url"], "./A%20%3C%26%3E%20b/album.png");
    EXPECT_TRUE(fs::is_regular_file(page + "/A <&> b/01 <script>&.wav.png"));
    EXPECT_TRUE(fs::is_regular_file(page + "/A <&> b/album.png"));
    EXPECT_FALSE(fs::exists(page + "/.index.html.part"));
}

TEST(ReportOption, PicturesElsewhereAreLinkedByAbsoluteFileUrls)
{
    TempDir dir;
    write_noise(dir.file("01.wav"), 3);
    const ToolRun run = scanner({"-q", "--report", dir.file("page"), "--spectrogram",
                                 dir.file("pictures"), dir.file("01.wav")});
    EXPECT_EQ(run.status, 0) << run.err;
    const json data = page_data(dir.file("page"));
    const std::string url = data["records"][0]["picture_url"];
    EXPECT_EQ(url, "file://" + dir.file("pictures") + "/01.wav.png");
    EXPECT_TRUE(fs::is_regular_file(dir.file("pictures/01.wav.png")));
    EXPECT_FALSE(fs::exists(dir.file("page/01.wav.png")));
}

TEST(ReportOption, AFolderThatCannotBeMadeStopsTheScanBeforeItStarts)
{
    TempDir dir;
    write_file(dir.file("file"), {});
    write_noise(dir.file("01.wav"), 4);
    const ToolRun run = scanner({"-q", "--report", dir.file("file/page"), dir.file("01.wav")});
    EXPECT_EQ(run.status, 74);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tonarium-scan: --report: cannot make the folder " + dir.file("file/page") +
                           ": Not a directory\n");
}

TEST(ReportCommand, StatusAndMessagesForEachKindOfInput)
{
    TempDir dir;
    const std::string track =
        R"({"type":"track","assessment":"genuine","path":"x/<b>.wav","album":"x","picture":null})";
    const std::string records = R"({"type":"run","scanner":"tonarium-scan 0.8","detect_mode":3})"
                                "\n" +
                                track + "\n" +
                                R"({"type":"album","album":"x","sheet":null})"
                                "\n";
    write_file(dir.file("good.jsonl"), Bytes(records.begin(), records.end()));
    // Copying and writing JSON recurse once per level: a record nested
    // deeper than any the scanner writes is refused before it is read.
    const std::string deep =
        R"({"type":"track","path":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    const std::string broken = track + "\nnot json\n\n[1, 2]\n" + deep + "\n" + track + "\n";
    write_file(dir.file("broken.jsonl"), Bytes(broken.begin(), broken.end()));
    write_file(dir.file("a file"), {});
    fs::create_directories(dir.file("p6"));
    write_file(dir.file("p6/index.html"), Bytes(records.begin(), records.end()));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdin_bytes;
        int status;
        std::string err;  // exact, or the start of it when err_prefix
        bool err_prefix;
        int records;  // in the page; -1: no page
    };
    const std::vector<Case> cases = {
        {"a file", {"--from", dir.file("good.jsonl"), dir.file("p1")}, "", 0, "", false, 2},
        {"standard input", {"--from", "-", dir.file("p2")}, records, 0, "", false, 2},
        {"lines that are not records",
         {"--from", dir.file("broken.jsonl"), dir.file("p3")},
         "",
         2,
         "tonarium-scan report: " + dir.file("broken.jsonl") +
             " line 2: not a JSON record\n"
             "tonarium-scan report: " +
             dir.file("broken.jsonl") +
             " line 4: not a JSON record\n"
             "tonarium-scan report: " +
             dir.file("broken.jsonl") + " line 5: nested more than 64 deep, not a record\n",
         false,
         2},
        {"no such file",
         {"--from", dir.file("missing"), dir.file("p4")},
         "",
         2,
         "tonarium-scan report: cannot read " + dir.file("missing") + "\n",
         false,
         -1},
        {"the page's folder is a file",
         {"--from", dir.file("good.jsonl"), dir.file("a file")},
         "",
         74,
         "tonarium-scan report: " + dir.file("a file") + ": cannot make the folder: ",
         true,
         -1},
        {"the records are where the page goes",
         {"--from", dir.file("p6/index.html"), dir.file("p6")},
         "",
         74,
         "tonarium-scan report: cannot write " + dir.file("p6") +
             "/index.html: it is the --from file\n",
         false,
         -1},
        {"no --from",
         {dir.file("p5")},
         "",
         64,
         "tonarium-scan report: --from is required\n",
         true,
         -1},
        {"no folder",
         {"--from", dir.file("good.jsonl")},
         "",
         64,
         "tonarium-scan report: DIR is required\n",
         true,
         -1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"report"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ToolRun run = scanner(args, c.stdin_bytes);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        if (c.err_prefix)
            EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.name;
        else
            EXPECT_EQ(run.err, c.err) << c.name;
        if (c.records < 0)
            continue;
        const json data = page_data(c.args.back());
        EXPECT_EQ(data["records"].size(), static_cast<std::size_t>(c.records)) << c.name;
        EXPECT_EQ(data["records"][0]["path"], "x/<b>.wav") << c.name;
        EXPECT_EQ(data["run"]["page_written_by"], "tonarium-scan 0.8") << c.name;
    }
    EXPECT_EQ(read_file(dir.file("p6/index.html")), Bytes(records.begin(), records.end()));
    EXPECT_EQ(page_data(dir.file("p1"))["run"]["detect_mode"], 3);
    EXPECT_EQ(page_data(dir.file("p1"))["page"]["source"], dir.file("good.jsonl"));
    EXPECT_EQ(page_data(dir.file("p2"))["page"]["source"], "standard input");
}

}  // namespace
}  // namespace tonarium::test
