/*
 * Turns a picture path as the records escape it into a URL for the page. picture_url decodes the
 * path, makes it and the page's folder absolute and normal, compares the two and percent-encodes
 * whichever form it chooses. Relative paths depend on the process's current folder.
 */
#include "report_page/picture_link.h"

#include <filesystem>
#include <system_error>

namespace tonarium {

namespace fs = std::filesystem;

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string percent_encoded(const std::string& path)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        // Through unsigned char, bytes from 128 up give a digit index of 0 to 15 instead of a
        // negative one; byte 0xE9 becomes %E9.
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/';
        if (plain) {
            out += c;
        } else {
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

fs::path absolute_normal(const fs::path& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    // When no absolute form can be had, the path is used as given rather than throwing.
    if (error)
        absolute = path;
    return absolute.lexically_normal();
}

}  // namespace

std::optional<std::string> unescaped_path(std::string_view escaped)
{
    std::string bytes;
    bytes.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\') {
            bytes += escaped[i];
            continue;
        }
        if (i + 1 < escaped.size() && escaped[i + 1] == '\\') {
            bytes += '\\';
            i += 1;
            continue;
        }
        // An escape needs four characters, so a cut-off one is refused before its digits are read.
        if (i + 3 >= escaped.size() || escaped[i + 1] != 'x')
            return std::nullopt;
        const int high = hex_value(escaped[i + 2]);
        const int low = hex_value(escaped[i + 3]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // For \x3A this is 3 * 16 + 10 = 58, a colon.
        bytes += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return bytes;
}

std::optional<std::string> picture_url(std::string_view escaped_picture,
                                       const std::string& page_dir)
{
    const std::optional<std::string> bytes = unescaped_path(escaped_picture);
    if (!bytes || bytes->empty())
        return std::nullopt;
    const fs::path picture = absolute_normal(*bytes);
    const fs::path dir = absolute_normal(fs::path(page_dir) / "");
    const fs::path relative = picture.lexically_relative(dir);
    // A first component of ".." means outside the folder, "." the folder itself, and an empty
    // result that no relative path exists.
    if (!relative.empty() && *relative.begin() != ".." && *relative.begin() != ".")
        return "./" + percent_encoded(relative.generic_string());
    return "file://" + percent_encoded(picture.generic_string());
}

}  // namespace tonarium
