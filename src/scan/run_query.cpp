#include "scan/run_query.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <variant>

#include <CLI/CLI.hpp>

#include "record/exit_status.h"
#include "record/record_codec.h"
#include "record/verdict_table.h"
#include "scan/command_words.h"
#include "scan/record_writer.h"
#include "scan/reporter.h"
#include "scan/scan_paths.h"
#include "scan/scan_store.h"

namespace tonarium {

namespace {

struct QueryOptions {
    std::vector<std::string> assessments;
    std::vector<std::string> under;
    std::string since;
    OutputFormat format = OutputFormat::text;
    std::string store;
    bool quiet = false;
    bool problems = false;
    bool verbose = false;
};

// "90s", "30m", "12h", "7d", "2w": that long before now; empty when the
// text is not a count with one of those units.
std::optional<std::int64_t> seconds_of_age(const std::string& text, std::int64_t now)
{
    long long count = 0;
    char unit = 0;
    int end = 0;
    if (std::sscanf(text.c_str(), "%lld%c%n", &count, &unit, &end) != 2 || count < 0 ||
        static_cast<std::size_t>(end) != text.size() || text[0] < '0' || text[0] > '9')
        return std::nullopt;
    std::int64_t unit_seconds = 0;
    switch (unit) {
    case 's':
        unit_seconds = 1;
        break;
    case 'm':
        unit_seconds = 60;
        break;
    case 'h':
        unit_seconds = 3600;
        break;
    case 'd':
        unit_seconds = 86400;
        break;
    case 'w':
        unit_seconds = 7 * 86400;
        break;
    default:
        return std::nullopt;
    }
    if (count > now / unit_seconds)
        return std::int64_t{0};
    return now - static_cast<std::int64_t>(count) * unit_seconds;
}

// "2026-12-01" (midnight) or "2026-12-01T18:30[:15]", local time; empty when
// the text is neither.
std::optional<std::int64_t> seconds_of_date(const std::string& text)
{
    std::tm when{};
    int end = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &when.tm_year, &when.tm_mon, &when.tm_mday,
                    &end) != 3)
        return std::nullopt;
    if (static_cast<std::size_t>(end) != text.size()) {
        int rest = 0;
        const char* time = text.c_str() + end;
        if ((time[0] != 'T' && time[0] != ' ') ||
            std::sscanf(time + 1, "%2d:%2d%n", &when.tm_hour, &when.tm_min, &rest) != 2)
            return std::nullopt;
        int more = 0;
        if (time[1 + rest] == ':' &&
            std::sscanf(time + 2 + rest, "%2d%n", &when.tm_sec, &more) == 1)
            rest += 1 + more;
        if (static_cast<std::size_t>(end + 1 + rest) != text.size())
            return std::nullopt;
    }
    const int month = when.tm_mon, day = when.tm_mday;
    if (month < 1 || month > 12 || day < 1 || day > 31 || when.tm_hour > 23 || when.tm_min > 59 ||
        when.tm_sec > 60)
        return std::nullopt;
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    when.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&when);
    if (seconds == static_cast<std::time_t>(-1))
        return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

std::vector<std::string> split_list(const std::vector<std::string>& words)
{
    std::vector<std::string> names;
    for (const std::string& word : words) {
        std::stringstream parts(word);
        std::string name;
        while (std::getline(parts, name, ','))
            if (!name.empty())
                names.push_back(name);
    }
    return names;
}

bool is_assessment_name(const std::string& name)
{
    for (const AssessmentStyle& style : assessment_table)
        if (name == style.name)
            return true;
    return false;
}

int usage(const std::string& message)
{
    return *shown_parse(usage_error("tonarium-scan query", message));
}

// The query's options, or the exit status when they are shown or refused.
std::variant<QueryOptions, int> parse_query(const std::vector<std::string>& args)
{
    QueryOptions q;
    CLI::App app(
        "Lists the records the results store holds, without reading any audio: in\n"
        "byte order of their paths, each folder's tracks followed by its album line,\n"
        "and a summary of all listed, in the formats of a scan.\n",
        "tonarium-scan query");
    app.add_option("--assessment", q.assessments,
                   "only tracks of these assessments, a comma-separated list of transcode,\n"
                   "suspect, damaged, error, undecided, lossy, genuine")
        ->type_name("LIST");
    app.add_option("--under", q.under, "only files at or below DIR (may be given again)")
        ->type_name("DIR");
    app.add_option("--since", q.since,
                   "only records checked at or after DATE: YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS],\n"
                   "local time, or an age: 90s, 30m, 12h, 7d, 2w before now")
        ->type_name("DATE");
    std::string format = "text";
    app.add_option("--format", format, "text (default), json (JSON Lines) or csv")
        ->type_name("FORMAT")
        ->check(CLI::IsMember({"text", "json", "csv"}));
    app.add_option("--store", q.store,
                   "the results store (default: $XDG_CACHE_HOME/tonarium/results.sqlite)")
        ->type_name("FILE");
    app.add_flag("-q,--quiet", q.quiet, "no legend line above the text output");
    app.add_flag("-v,--verbose", q.verbose,
                 "below each text line, its path, the evidence in numbers and the notes");
    app.add_flag("--problems", q.problems,
                 "only the tracks that are not genuine (nor lossy files); album lines and\n"
                 "the summary still count every track listed");
    if (const std::optional<int> shown = shown_parse(parse_words(app, args, "tonarium-scan query")))
        return *shown;
    q.format = format == "json"  ? OutputFormat::json
               : format == "csv" ? OutputFormat::csv
                                 : OutputFormat::text;
    return q;
}

// The rows the options ask for, or the exit status of a refused option.
std::variant<RowFilter, int> query_filter(const QueryOptions& q)
{
    RowFilter filter;
    filter.assessments = split_list(q.assessments);
    for (const std::string& name : filter.assessments)
        if (!is_assessment_name(name))
            return usage("--assessment: no such assessment: " + name);
    for (const std::string& folder : q.under)
        filter.under.push_back(store_path(folder));
    if (!q.since.empty()) {
        auto since = seconds_of_date(q.since);
        if (!since)
            since = seconds_of_age(q.since, static_cast<std::int64_t>(std::time(nullptr)));
        if (!since)
            return usage("--since: not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM) nor an age (7d): " +
                         q.since);
        filter.since = *since;
    }
    return filter;
}

int store_failed(const std::string& path, const Failure& failure)
{
    std::fprintf(stderr, "tonarium-scan query: results store %s: %s\n", escaped_path(path).c_str(),
                 failure.reason.c_str());
    return exit_output_failed;
}

// The store at `path`, read only: a query never makes one, as there is
// nothing to list in a new one. The exit status when it cannot be read.
std::variant<ResultsStore, int> open_query_store(const std::string& path)
{
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) {
        std::fprintf(stderr, "tonarium-scan query: no results store at %s (a scan makes one)\n",
                     escaped_path(path).c_str());
        return exit_output_failed;
    }
    auto opened = read_results_store(path);
    if (!opened)
        return store_failed(path, opened.error());
    return std::move(*opened);
}

// The rows the filter takes, with a word on standard error about the damaged.
std::variant<std::vector<StoredRow>, int> query_rows(ResultsStore& results, const RowFilter& filter,
                                                     const std::string& path)
{
    auto listed = list_rows(results, filter);
    if (!listed)
        return store_failed(path, listed.error());
    if (const std::size_t damaged = listed->damaged; damaged > 0)
        std::fprintf(stderr,
                     "tonarium-scan query: results store %s is damaged: %zu %s failed %s check "
                     "and %s not listed; a scan of %s files checks them again\n",
                     escaped_path(path).c_str(), damaged, damaged == 1 ? "record" : "records",
                     damaged == 1 ? "its" : "their", damaged == 1 ? "is" : "are",
                     damaged == 1 ? "its" : "their");
    return std::move(listed->rows);
}

// An album line counts its whole folder, the tracks the filter left out
// too: the folders of the rows listed, read again without it.
std::vector<StoredRow> whole_folders(ResultsStore& results, const RowFilter& filter,
                                     const std::vector<StoredRow>& rows)
{
    std::set<std::string> folders;
    for (const StoredRow& row : rows)
        folders.insert(std::filesystem::path(row.file.path).parent_path().string());
    std::vector<StoredRow> whole;
    RowFilter by_folder;
    by_folder.under = filter.under;
    auto all = list_rows(results, by_folder);
    if (all)
        for (StoredRow& row : all->rows)
            if (folders.count(std::filesystem::path(row.file.path).parent_path().string()))
                whole.push_back(std::move(row));
    return whole;
}

// The records read back, each with whether the filter listed it (the others
// are counted in their album lines only).
struct QueryRecords {
    std::vector<TrackRecord> records;
    std::vector<bool> shown;
};

// Records of another layout cannot be read back; a scan of their files
// brings them up to date (said on standard error).
QueryRecords records_of(const std::vector<StoredRow>& read,
                        const std::set<std::string>& listed_paths)
{
    QueryRecords result;
    std::size_t unreadable = 0;
    for (const StoredRow& row : read) {
        std::optional<TrackRecord> record = record_from_stored(row.record);
        if (!record) {
            unreadable += listed_paths.count(row.file.path);
            continue;
        }
        // An album image's entries are kept under the image's path, a NUL
        // and more: their path is the image's, and so is their album.
        const std::size_t nul = row.file.path.find('\0');
        record->path = row.file.path.substr(0, nul);
        record->album = nul != std::string::npos
                            ? record->path
                            : std::filesystem::path(row.file.path).parent_path().string();
        result.records.push_back(std::move(*record));
        result.shown.push_back(listed_paths.count(row.file.path) > 0);
    }
    if (unreadable > 0)
        std::fprintf(stderr,
                     "tonarium-scan query: %zu %s of an older tonarium-scan not listed; scan "
                     "their files again to bring them up to date\n",
                     unreadable, unreadable == 1 ? "record" : "records");
    return result;
}

int write_query(const QueryOptions& q, const QueryRecords& read, std::size_t listed)
{
    TextStyle style;
    style.verbose = q.verbose;
    Reporter reporter = start_report(stdout, record_writer(q.format, q.quiet), style, listed);
    reporter.problems_only = q.problems;
    for (std::size_t i = 0; i < read.records.size(); ++i)
        if (read.shown[i])
            report_track(reporter, read.records[i]);
        else
            count_in_album(reporter, read.records[i]);
    finish_report(reporter, false);
    if (std::ferror(stdout) != 0 || std::fflush(stdout) != 0) {
        std::fputs("tonarium-scan query: cannot write standard output\n", stderr);
        return exit_output_failed;
    }
    return exit_clean;
}

}  // namespace

int run_query(const std::vector<std::string>& args)
{
    std::variant<QueryOptions, int> parsed = parse_query(args);
    if (const int* status = std::get_if<int>(&parsed))
        return *status;
    const QueryOptions& q = std::get<QueryOptions>(parsed);
    std::variant<RowFilter, int> filtered = query_filter(q);
    if (const int* status = std::get_if<int>(&filtered))
        return *status;
    const RowFilter& filter = std::get<RowFilter>(filtered);

    const std::string path = q.store.empty() ? default_store_path() : q.store;
    std::variant<ResultsStore, int> opened = open_query_store(path);
    if (const int* status = std::get_if<int>(&opened))
        return *status;
    ResultsStore& results = std::get<ResultsStore>(opened);
    std::variant<std::vector<StoredRow>, int> listed = query_rows(results, filter, path);
    if (const int* status = std::get_if<int>(&listed))
        return *status;
    const std::vector<StoredRow>& rows = std::get<std::vector<StoredRow>>(listed);

    std::set<std::string> listed_paths;
    for (const StoredRow& row : rows)
        listed_paths.insert(row.file.path);
    const bool filtered_out = !filter.assessments.empty() || filter.since > 0;
    std::vector<StoredRow> whole;
    if (filtered_out && !rows.empty())
        whole = whole_folders(results, filter, rows);
    const std::vector<StoredRow>& read = filtered_out && !whole.empty() ? whole : rows;
    return write_query(q, records_of(read, listed_paths), listed_paths.size());
}

}  // namespace tonarium
