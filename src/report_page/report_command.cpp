#include "report_page/report_command.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <istream>

#include <CLI/CLI.hpp>

#include "output/escaped_text.h"
#include "output/output_file.h"
#include "record/exit_status.h"
#include "report_page/report_page.h"
#include "scan/command_words.h"

namespace tonarium {

namespace {

struct ReadRecords {
    bool opened = false;
    int bad_lines = 0;
};

// The scanner's records nest four deep. Copying and writing JSON recurses
// once per level, so a line nested thousands deep would use up the stack:
// it is refused before it is read.
constexpr int deepest_record = 64;

// How deep the brackets of a line of JSON nest, strings skipped.
int nesting_depth(const std::string& line)
{
    int depth = 0;
    int deepest = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

// Every line that is a JSON object goes into `input`: the "run" record as
// its settings, the others as records. Blank lines are skipped.
ReadRecords read_records(std::istream& in, const std::string& name, ReportInput& input)
{
    ReadRecords read{true, 0};
    std::string line;
    long number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        if (nesting_depth(line) > deepest_record) {
            std::fprintf(stderr,
                         "tonarium-scan report: %s line %ld: nested more than %d deep, not a "
                         "record\n",
                         escaped_text(name).c_str(), number, deepest_record);
            ++read.bad_lines;
            continue;
        }
        nlohmann::ordered_json record = nlohmann::ordered_json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            std::fprintf(stderr, "tonarium-scan report: %s line %ld: not a JSON record\n",
                         escaped_text(name).c_str(), number);
            ++read.bad_lines;
            continue;
        }
        const auto type = record.find("type");
        if (type != record.end() && *type == "run")
            input.run = std::move(record);
        else
            input.records.push_back(std::move(record));
    }
    if (in.bad()) {
        std::fprintf(stderr, "tonarium-scan report: %s: read error after line %ld\n",
                     escaped_text(name).c_str(), number);
        ++read.bad_lines;
    }
    return read;
}

}  // namespace

int run_report_command(const std::vector<std::string>& args, const char* version)
{
    std::string from;
    std::string dir;
    CLI::App app(
        "Writes DIR/index.html, the HTML report of a scan, from the scan's JSON Lines\n"
        "records (tonarium-scan --format json).\n",
        "tonarium-scan report");
    app.add_option("--from", from, "the JSON Lines records, '-' for standard input")
        ->type_name("FILE")
        ->required();
    app.add_option("DIR", dir, "the folder the page is written to (made when missing)")->required();
    if (const std::optional<int> shown =
            shown_parse(parse_words(app, args, "tonarium-scan report")))
        return *shown;

    // The page is renamed over whatever is at its name: never the records.
    const std::string page = dir + "/index.html";
    if (from != "-" && is_protected(protect_files({from}), entry_identity_of(page))) {
        std::fprintf(stderr, "tonarium-scan report: cannot write %s: it is the --from file\n",
                     escaped_text(page).c_str());
        return exit_output_failed;
    }
    ReportInput input;
    input.source = from == "-" ? std::string("standard input") : from;
    ReadRecords read;
    if (from == "-") {
        read = read_records(std::cin, input.source, input);
    } else {
        std::ifstream file(from, std::ios::binary);
        if (file)
            read = read_records(file, from, input);
        else
            std::fprintf(stderr, "tonarium-scan report: cannot read %s\n",
                         escaped_text(from).c_str());
    }
    if (!read.opened)
        return exit_unreadable;
    if (input.run.is_null())
        input.run = nlohmann::ordered_json::object();
    input.run["page_written_by"] = version;
    if (auto written = write_report_page(dir, input); !written) {
        std::fprintf(stderr, "tonarium-scan report: %s: %s\n", escaped_text(dir).c_str(),
                     written.error().reason.c_str());
        return exit_output_failed;
    }
    return read.bad_lines > 0 ? exit_unreadable : exit_clean;
}

}  // namespace tonarium
