#include "report_page/report_page.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "output/output_file.h"
#include "report_page/picture_link.h"
#include "report_page/report_assets.h"
#include "report_page/script_json.h"

namespace tonarium {

namespace {

using json = nlohmann::ordered_json;

// Adds `url_key` beside `path_key` when the record names a picture.
void add_url(json& record, const char* path_key, const char* url_key, const std::string& page_dir)
{
    const auto found = record.find(path_key);
    if (found == record.end() || !found->is_string())
        return;
    if (auto url = picture_url(found->get_ref<const std::string&>(), page_dir))
        record[url_key] = *url;
}

}  // namespace

std::string report_page_html(const ReportInput& input, const std::string& page_dir,
                             const std::string& built_at)
{
    json records = json::array();
    for (const json& record : input.records) {
        json copy = record;
        if (copy.is_object()) {
            add_url(copy, "picture", "picture_url", page_dir);
            add_url(copy, "sheet", "sheet_url", page_dir);
        }
        records.push_back(std::move(copy));
    }
    json data = json::object();
    data["page"] = {{"built", built_at}, {"source", input.source}};
    data["run"] = input.run;
    data["records"] = std::move(records);

    std::string html;
    html.reserve(report_css.size() + report_js.size() + 4096 + input.records.size() * 900);
    html +=
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        // Nothing but the page's own inline script and style, and its pictures.
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "img-src 'self' file: data:; style-src 'unsafe-inline'; "
        "script-src 'unsafe-inline'\">\n"
        "<title>tonarium-scan report</title>\n<style>\n";
    html += report_css;
    html +=
        "</style>\n</head>\n<body>\n"
        "<noscript><p>This report needs JavaScript to show the records.</p></noscript>\n"
        "<main id=\"report\" aria-live=\"polite\"><p>Loading the records&hellip;</p></main>\n"
        "<script type=\"application/json\" id=\"scan-data\">";
    html += script_safe_json(data);
    html += "</script>\n<script>\n";
    html += report_js;
    html += "</script>\n</body>\n</html>\n";
    return html;
}

std::string utc_time_text()
{
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

Status write_report_page(const std::string& dir, const ReportInput& input)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(dir, error);
    if (error)
        return failure("cannot make the folder: " + error.message(), FailureKind::io);
    const std::string html = report_page_html(input, dir, utc_time_text());
    // A temporary of a new name, renamed into place: nothing planted in the
    // folder (a link at index.html or at a temporary's name) is followed.
    return write_file_replacing((fs::path(dir) / "index.html").string(), "index.html",
                                [&](std::FILE* file) {
                                    std::fwrite(html.data(), 1, html.size(), file);
                                    return Status{};
                                });
}

}  // namespace tonarium
