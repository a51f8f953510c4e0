#include "scan/scan_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tonarium {

namespace fs = std::filesystem;

namespace {

// The length of the valid UTF-8 sequence at the start of `text`, 0 when its
// first byte does not start one: no overlong forms, no surrogates, nothing
// above U+10FFFF, as a strict decoder (Python's, jq's) reads them.
std::size_t utf8_sequence_length(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // overlong below
        if (lead == 0xED)
            high = 0x9F;  // UTF-16 surrogates above
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;  // beyond U+10FFFF above
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    return length;
}

bool is_control_character(std::string_view sequence)
{
    const auto lead = static_cast<unsigned char>(sequence[0]);
    if (sequence.size() == 1)
        return lead < 0x20 || lead == 0x7F;
    return lead == 0xC2 && static_cast<unsigned char>(sequence[1]) < 0xA0;
}

void append_byte_escape(std::string& out, unsigned char byte)
{
    constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

}  // namespace

std::string join_path(const std::string& folder, const std::string& name)
{
    return (fs::path(folder) / name).string();
}

std::string file_name_of(const std::string& path)
{
    return fs::path(path).filename().string();
}

std::string stem_of(const std::string& file_name)
{
    // Not fs::path::stem, which keeps ".." whole: the last dot counts here
    // whatever the name, as it always has in the records.
    const std::size_t dot = file_name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return file_name;
    return file_name.substr(0, dot);
}

std::string parent_of(const std::string& relative)
{
    return fs::path(relative).parent_path().string();
}

std::string album_folder_of(const std::string& path)
{
    // Cut at the last slash rather than by fs::path::parent_path, which drops
    // a doubled slash ("a//b" gives "a"): the album is named as written.
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string without_trailing_slashes(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string escaped_path(std::string_view path)
{
    std::string out;
    out.reserve(path.size());
    while (!path.empty()) {
        const std::size_t length = utf8_sequence_length(path);
        if (length == 0) {
            append_byte_escape(out, static_cast<unsigned char>(path[0]));
            path.remove_prefix(1);
            continue;
        }
        const std::string_view sequence = path.substr(0, length);
        if (sequence == "\\")
            out += "\\\\";
        else if (is_control_character(sequence))
            for (const char c : sequence)
                append_byte_escape(out, static_cast<unsigned char>(c));
        else
            out += sequence;
        path.remove_prefix(length);
    }
    return out;
}

std::optional<std::string> make_parent_folder(const std::string& file)
{
    const fs::path folder = fs::path(file).parent_path();
    if (folder.empty())
        return std::nullopt;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return "cannot make the folder " + escaped_path(folder.string()) + ": " + error.message();
    return std::nullopt;
}

std::optional<std::string> make_output_folder(const std::string& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error && !fs::is_directory(folder, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        return "cannot make the folder " + escaped_path(folder) + ": " + error.message();
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return "cannot write in the folder " + escaped_path(folder) + ": " + std::strerror(errno);
    return std::nullopt;
}

std::optional<std::string> missing_folder_of(const std::string& file)
{
    const std::string folder = album_folder_of(file);
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return std::strerror(ENOTDIR);
    return std::nullopt;
}

}  // namespace tonarium
