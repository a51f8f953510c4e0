// What the built scanner makes of a real collection's awkward corners: names
// that are not UTF-8 or hold control characters, links that lead nowhere,
// folders that cannot be listed, a file named twice, and an output folder
// that cannot be made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan_tool.h"
#include "support/wav_writer.h"
#include "too_deep_folders.h"

namespace tonarium {
namespace {

using json = nlohmann::json;
using test::quoted;
using test::run_scan_tool;
using test::ScanToolRun;
using test::shell;
using test::TempDir;

void write_track(const std::string& path, std::uint32_t seed)
{
    test::write_file(path, test::make_wav({}, test::white_noise(2, 16384, 9000.0, seed)));
}

std::vector<json> json_lines(const std::string& text)
{
    std::vector<json> records;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        records.push_back(json::parse(text.substr(start, end - start)));
    return records;
}

std::string file_text(const std::string& path)
{
    const test::Bytes bytes = test::read_file(path);
    return {bytes.begin(), bytes.end()};
}

// The decoders docs/tonarium-scan.md gives, run as a user would run them: each prints
// one line per track, "ok" when the decoded path opens the file it names.
const char* const python_check = R"(import csv, json, os, re, sys
unescape = lambda s: re.sub(rb'\\(\\|x[0-9A-F]{2})', lambda m: b'\\' if m[1] == b'\\' else bytes([int(m[1][1:], 16)]), s.encode())
kind, results = sys.argv[1], sys.argv[2]
if kind == 'json':
    rows = [r for r in map(json.loads, open(results, encoding='utf-8')) if r['type'] == 'track']
else:
    rows = list(csv.DictReader(open(results, encoding='utf-8', newline='')))
for r in rows:
    path, album = unescape(r['path']), unescape(r['album'])
    print('ok' if os.path.isfile(path) and os.path.dirname(path) == album else 'missing', r['path'])
)";

const char* const shell_check = R"(jq -r 'select(.type == "track") | .path' "$1" |
while IFS= read -r p; do f=$(printf '%b_' "$p"); f=${f%_}; [ -f "$f" ] && echo "ok $p" || echo "missing $p"; done
)";

TEST(ScanOddNames, EveryOutputNamesEveryFileSoThatItOpensAgain)
{
    TempDir dir;
    const std::string lib = dir.file("lib");
    std::filesystem::create_directories(lib + "/Caf\xe9");
    const std::vector<std::string> names{
        "a\xff b\xe9.wav",  // Latin-1 bytes, not UTF-8
        "new\nline.wav",    // would split a line
        "tab\there.wav",
        "esc\x1b[2J.wav",      // would clear the terminal
        "back\\x41slash.wav",  // a backslash that looks like an escape
        "Bj\xc3\xb6rk \xe6\x97\xa5.wav",
        "Caf\xe9/01.wav",  // an album folder that is not UTF-8
    };
    // Not audio: every record is an error, which names its file as any
    // other record does, and the scan takes no time.
    for (const std::string& name : names)
        test::write_file(lib + "/" + name, {0});
    const std::string script = dir.file("check.py");
    test::write_file(script, test::Bytes(python_check, python_check + std::strlen(python_check)));
    // Every line "ok <path>", one per track.
    const auto all_open = [&](const std::string& printed) {
        std::size_t ok = 0;
        for (std::size_t at = 0; (at = printed.find("ok ", at)) != std::string::npos; ++at)
            ok += at == 0 || printed[at - 1] == '\n' ? 1u : 0u;
        return ok == names.size() && printed.find("missing") == std::string::npos;
    };

    for (const char* format : {"json", "csv"}) {
        SCOPED_TRACE(format);
        const std::string results = dir.file(std::string("scan.") + format);
        const ScanToolRun run = run_scan_tool({"--format", format, "-o", results, lib});
        EXPECT_EQ(run.status, 2) << run.err;
        const std::string printed = dir.file("printed.txt");
        shell("/usr/bin/python3 " + quoted(script) + " " + format + " " + quoted(results) + " > " +
              quoted(printed));
        EXPECT_TRUE(all_open(file_text(printed))) << file_text(printed);
    }
    EXPECT_NE(file_text(dir.file("scan.json")).find(R"("path":")" + lib + R"(/a\\xFF b\\xE9.wav")"),
              std::string::npos)
        << "one escape, \\xNN, in JSON as everywhere";
    EXPECT_NE(file_text(dir.file("scan.csv")).find(lib + R"(/a\xFF b\xE9.wav,)" + lib + ","),
              std::string::npos);

    if (std::system("command -v jq > /dev/null") == 0) {
        const std::string check = dir.file("check.sh");
        test::write_file(check, test::Bytes(shell_check, shell_check + std::strlen(shell_check)));
        shell("bash " + quoted(check) + " " + quoted(dir.file("scan.json")) + " > " +
              quoted(dir.file("shell.txt")));
        EXPECT_TRUE(all_open(file_text(dir.file("shell.txt")))) << file_text(dir.file("shell.txt"));
    }

    // Text: a legend of two lines, one story per track (the lines after its
    // first indented), two albums, a summary and what to do; no control
    // character reaches the terminal, and each path reads as the JSON one does.
    const ScanToolRun text = run_scan_tool({lib});
    std::size_t lines = 0;
    for (std::size_t at = 0; at < text.out.size(); ++at) {
        const char c = text.out[at];
        lines += (at == 0 || text.out[at - 1] == '\n') && c != ' ' ? 1u : 0u;
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7f)) << "byte " << int{byte};
    }
    EXPECT_EQ(lines, 2 + names.size() + 2 + 2) << text.out;
    for (const char* written : {R"(/new\x0Aline.wav)", R"(/tab\x09here.wav)", R"(/esc\x1B[2J.wav)",
                                R"(/back\\x41slash.wav)", "/Bj\xc3\xb6rk \xe6\x97\xa5.wav"})
        EXPECT_NE(text.out.find(written), std::string::npos) << written << "\n" << text.out;
    EXPECT_NE(text.out.find("album " + lib + R"(/Caf\xE9: )"), std::string::npos) << text.out;
    const std::string names_listed = R"(, a\xFF b\xE9, back\\x41slash, esc\x1B[2J, new\x0Aline,)";
    std::string unwrapped;  // the album line as one
    for (std::size_t at = 0; at < text.out.size(); ++at)
        if (text.out.compare(at, 5, "\n    ") == 0) {
            unwrapped += ' ';
            at += 4;
        } else {
            unwrapped += text.out[at];
        }
    EXPECT_NE(unwrapped.find(names_listed), std::string::npos)
        << "the album line's names are escaped too\n"
        << text.out;
}

TEST(ScanInputs, BrokenLinksAreTracksAFolderErrorIsNotAndARepeatIsDropped)
{
    TempDir dir;
    const std::string lib = dir.file("lib");
    std::filesystem::create_directories(lib);
    write_track(lib + "/a.wav", 1);
    std::filesystem::create_symlink("gone.wav", lib + "/b.wav");
    std::filesystem::create_symlink("c.wav", lib + "/c.wav");
    const test::TooDeepFolders deep(lib);
    ASSERT_TRUE(deep.made());

    const ScanToolRun run =
        run_scan_tool({"--format", "json", lib, lib + "/./a.wav", lib + "/a.wav"});
    EXPECT_EQ(run.status, 2) << run.err;
    const std::vector<json> records = json_lines(run.out);
    std::vector<std::string> seen;
    for (const json& r : records) {
        // Appended piece by piece: g++ 12 reports a false overlap in the
        // inlined copies of a chain of string additions at -O3.
        std::string line = r.at("type").get<std::string>();
        const auto add = [&line](const std::string& piece) { line.append(" ").append(piece); };
        if (r.at("type") == "track") {
            add(r.at("path").get<std::string>().substr(lib.size()));
            add(r.at("error").dump());
        }
        if (r.at("type") == "input_error")
            add(r.at("error").get<std::string>());
        if (r.at("type") == "album" || r.at("type") == "summary") {
            add(r.at("tracks").dump());
            add(r.at("error").dump());
        }
        seen.push_back(line);
    }
    const std::vector<std::string> expected{
        "input_error cannot read the folder: File name too long",
        "track /a.wav null",
        R"(track /b.wav "dangling symbolic link")",
        R"(track /c.wav "symbolic link loop")",
        "album 3 2",
        "summary 3 2",
    };
    EXPECT_EQ(seen, expected) << run.out;
    ASSERT_FALSE(records.empty());
    EXPECT_GT(records[0].at("path").get<std::string>().size(), 4096u);
    EXPECT_EQ(records.back().at("albums"), 1);
    EXPECT_NE(run.err.find(": cannot read the folder: File name too long\n"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("tonarium-scan: 2 paths name a file already listed; each file is "
                           "checked once\n"),
              std::string::npos)
        << run.err;

    // The same in text: the folder is on standard error only, never a track.
    const ScanToolRun text = run_scan_tool({lib});
    EXPECT_EQ(text.status, 2);
    EXPECT_NE(text.out.find("summary: 3 tracks in 1 album:"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.find("dddd"), std::string::npos) << text.out;
}

TEST(ScanOutputs, AnOutputThatCannotBeMadeStopsTheScanBeforeItStarts)
{
    TempDir dir;
    write_track(dir.file("a.wav"), 1);
    test::write_file(dir.file("file"), {0});
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {"pictures below a file",
         {"--spectrogram", dir.file("file/pics")},
         "tonarium-scan: --spectrogram: cannot make the folder " + dir.file("file/pics") +
             ": Not a directory\n"},
        {"pictures into a file",
         {"--spectrogram", dir.file("file")},
         "tonarium-scan: --spectrogram: cannot make the folder " + dir.file("file") +
             ": Not a directory\n"},
        {"results into a folder that does not exist",
         {"-o", dir.file("none/scan.jsonl")},
         "tonarium-scan: cannot write " + dir.file("none/scan.jsonl") +
             ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list does not exist either: the outputs are checked first.
        std::vector<std::string> args = c.args;
        for (const std::string& more :
             {std::string("--files-from"), dir.file("no-list"), dir.file("a.wav")})
            args.push_back(more);
        const ScanToolRun run = run_scan_tool(args);
        EXPECT_EQ(run.status, 74);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("none")));
}

}  // namespace
}  // namespace tonarium
