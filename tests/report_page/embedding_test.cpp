// The page's two ways in for a file name: the records' JSON inside a script
// element, and the pictures' URLs.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "report_page/picture_link.h"
#include "report_page/script_json.h"
#include "scan/scan_paths.h"

namespace tonarium {
namespace {

using json = nlohmann::ordered_json;

TEST(ScriptJson, NothingInAStringCanEndTheScriptAndTheStringReadsBackTheSame)
{
    const std::vector<std::string> names = {
        "</script><script>alert(1)</script>",
        "<!-- <script>",
        "<img src=x onerror=alert(1)>.flac",
        "a & b > c",
        "line\xE2\x80\xA8separator\xE2\x80\xA9paragraph",
        "caf\xC3\xA9 \xE2\x82\xAC \\x80 \"quoted\"",
    };
    for (const std::string& name : names) {
        const json value = {{"path", name}, {"list", {name, 1, nullptr}}};
        const std::string text = script_safe_json(value);
        EXPECT_EQ(text.find_first_of("<>&"), std::string::npos) << text;
        EXPECT_EQ(text.find("\xE2\x80\xA8"), std::string::npos) << text;
        EXPECT_EQ(text.find("\xE2\x80\xA9"), std::string::npos) << text;
        EXPECT_EQ(json::parse(text), value) << text;
    }
    EXPECT_EQ(script_safe_json(json{{"p", "</script>&\xE2\x80\xA8"}}),
              R"({"p":"\u003c/script\u003e\u0026\u2028"})");
}

TEST(PictureLink, TheRecordsEscapeIsUndoneForEveryByte)
{
    std::string every_byte;
    for (int byte = 1; byte < 256; ++byte)
        every_byte += static_cast<char>(byte);
    for (const std::string& bytes :
         {every_byte, std::string("plain/\xC3\xA9.png"), std::string("back\\slash\\x41")})
        EXPECT_EQ(unescaped_path(escaped_path(bytes)), bytes);
    for (const char* broken : {"a\\", "a\\x4", "a\\xZZ", "a\\n"})
        EXPECT_EQ(unescaped_path(broken), std::nullopt) << broken;
}

TEST(PictureLink, RelativeBelowThePageFolderElseAbsoluteAndAlwaysPercentEncoded)
{
    struct Case {
        const char* picture;  // as the records write it
        const char* page_dir;
        std::string url;
    };
    const std::string cwd = std::filesystem::current_path().generic_string();
    const std::vector<Case> cases = {
        {"out/Album/01.flac.png", "out", "./Album/01.flac.png"},
        {"out/Album/01.flac.png", "out/", "./Album/01.flac.png"},
        {"./out/../out/a.png", "out", "./a.png"},
        {"/srv/out/a b/#1?.png", "/srv/out", "./a%20b/%231%3F.png"},
        {"/srv/out/javascript:alert(1).png", "/srv/out", "./javascript%3Aalert%281%29.png"},
        {"/srv/out/<b>&\\xFF\\\\.png", "/srv/out", "./%3Cb%3E%26%FF%5C.png"},
        {"/srv/pictures/a.png", "/srv/out", "file:///srv/pictures/a.png"},
        {"/srv/outside.png", "/srv/out", "file:///srv/outside.png"},
        {"/srv/out-2/a.png", "/srv/out", "file:///srv/out-2/a.png"},
        {"pictures/caf\xC3\xA9.png", "out", "file://" + cwd + "/pictures/caf%C3%A9.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(picture_url(c.picture, c.page_dir), c.url) << c.picture << " in " << c.page_dir;
    EXPECT_EQ(picture_url("bad\\x", "out"), std::nullopt);
    EXPECT_EQ(picture_url("", "out"), std::nullopt);
}

}  // namespace
}  // namespace tonarium
