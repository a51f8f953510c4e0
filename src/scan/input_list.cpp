#include "scan/input_list.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>
#include <tuple>
#include <utility>

#include "scan/scan_paths.h"

namespace tonarium {

namespace fs = std::filesystem;

namespace {

// Lossless formats FFmpeg decodes, and the lossy ones a collection holds
// beside them, which are reported as lossy.
constexpr std::array<std::string_view, 31> audio_extensions{
    "aif", "aifc", "aiff", "ape", "au",   "bwf", "caf", "flac", "m4a",  "m4b", "mka",
    "mp4", "rf64", "shn",  "snd", "tak",  "tta", "w64", "wav",  "wave", "wv",  "mp3",
    "mp2", "aac",  "ogg",  "oga", "opus", "mpc", "wma", "ac3",  "dts"};

std::string lower_case(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

bool picked_by_search(const std::string& file_name)
{
    if (file_name.empty() || file_name.front() == '.')
        return false;
    const std::size_t dot = file_name.find_last_of('.');
    return dot != std::string::npos && is_audio_extension(lower_case(file_name.substr(dot + 1)));
}

// Why a symbolic link found in a folder leads to no file; empty when it
// leads to one (whatever kind it is).
std::string broken_link_reason(const fs::path& link)
{
    struct stat target {};
    if (stat(link.c_str(), &target) == 0)
        return {};
    if (errno == ENOENT || errno == ENOTDIR)
        return "dangling symbolic link";
    if (errno == ELOOP)
        return "symbolic link loop";
    return std::string("cannot follow the symbolic link: ") + std::strerror(errno);
}

// `relative` is `folder` relative to the PATH the search started from, empty
// for that PATH itself.
void walk_folder(const std::string& folder, const std::string& relative,
                 std::vector<ScanInput>& inputs, std::vector<InputError>& errors)
{
    struct Found {
        std::string name;
        std::string error;  // a broken link's reason
        bool operator<(const Found& other) const { return name < other.name; }
    };
    std::vector<Found> files;
    std::vector<std::string> folders;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string file_name = it->path().filename().string();
        std::error_code type_error;
        if (it->is_symlink(type_error)) {
            // Links to folders are passed over (no loops); a link that leads
            // nowhere is reported where the file it names would be.
            if (!picked_by_search(file_name))
                continue;
            std::string reason = broken_link_reason(it->path());
            if (!reason.empty())
                files.push_back({file_name, std::move(reason)});
            else if (it->is_regular_file(type_error))
                files.push_back({file_name, {}});
        } else if (it->is_directory(type_error)) {
            if (file_name.front() != '.')
                folders.push_back(file_name);
        } else if (it->is_regular_file(type_error) && picked_by_search(file_name)) {
            files.push_back({file_name, {}});
        }
    }
    if (error) {
        errors.push_back({folder, "cannot read the folder: " + error.message()});
        return;
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    const SharedText album(folder);  // one copy for all the folder's tracks
    for (Found& file : files) {
        ScanInput& input = inputs.emplace_back();
        input.path = join_path(folder, file.name);
        input.album = album;
        input.error = std::move(file.error);
        set_relative(input, relative.empty() ? file.name : join_path(relative, file.name));
    }
    for (const std::string& sub : folders)
        walk_folder(join_path(folder, sub), relative.empty() ? sub : join_path(relative, sub),
                    inputs, errors);
}

// "/dev/fd/3" and the like: a descriptor the caller holds open.
bool names_a_descriptor(std::string_view path, std::string_view folder)
{
    if (path.substr(0, folder.size()) != folder || path.size() == folder.size())
        return false;
    path.remove_prefix(folder.size());
    return std::all_of(path.begin(), path.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool names_a_stream(std::string_view path)
{
    return path == "-" || path == "/dev/stdin" || names_a_descriptor(path, "/dev/fd/") ||
           names_a_descriptor(path, "/proc/self/fd/");
}

bool is_audio_extension(std::string_view extension)
{
    return std::find(audio_extensions.begin(), audio_extensions.end(), extension) !=
           audio_extensions.end();
}

void add_scan_path(const std::string& path, std::vector<ScanInput>& inputs,
                   std::vector<InputError>& errors)
{
    std::error_code error;
    if (fs::is_directory(path, error)) {
        walk_folder(without_trailing_slashes(path), {}, inputs, errors);
        return;
    }
    // Anything else, even a path that does not exist, is opened as a file,
    // so the reason it cannot be read shows in its record.
    ScanInput& input = inputs.emplace_back();
    input.path = path;
    input.album = album_folder_of(path);
    set_relative(input, file_name_of(path));
}

std::size_t drop_repeated_files(std::vector<ScanInput>& inputs)
{
    // Each file is looked at once. One file is one device and inode: the
    // later mentions of each are found by sorting the entries' numbers by
    // those (four bytes an entry, not a tree of a million nodes).
    std::vector<std::uint32_t> files;
    std::set<std::string> paths_seen;  // what names no file: rare
    std::vector<bool> repeated(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        ScanInput& input = inputs[i];
        struct stat file {};
        if (input.error.empty() && stat(input.path.c_str(), &file) == 0) {
            input.status =
                FileStatus{.size = static_cast<std::int64_t>(file.st_size),
                           .mtime_ns = static_cast<std::int64_t>(file.st_mtim.tv_sec) * 1000000000 +
                                       file.st_mtim.tv_nsec,
                           .device = static_cast<std::int64_t>(file.st_dev),
                           .inode = static_cast<std::int64_t>(file.st_ino)};
            input.regular = S_ISREG(file.st_mode);
            files.push_back(static_cast<std::uint32_t>(i));
        } else {
            repeated[i] = !paths_seen.insert(input.path).second;
        }
    }
    const auto file_of = [&](std::uint32_t i) {
        return std::tuple(inputs[i].status->device, inputs[i].status->inode, i);
    };
    std::sort(files.begin(), files.end(),
              [&](std::uint32_t a, std::uint32_t b) { return file_of(a) < file_of(b); });
    for (std::size_t i = 1; i < files.size(); ++i)
        if (std::get<0>(file_of(files[i])) == std::get<0>(file_of(files[i - 1])) &&
            std::get<1>(file_of(files[i])) == std::get<1>(file_of(files[i - 1])))
            repeated[files[i]] = true;  // a later mention: the first sorts first
    files = {};
    // In place: a list of a million files is not held twice.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (repeated[i])
            continue;
        if (kept != i)
            inputs[kept] = std::move(inputs[i]);
        ++kept;
    }
    const std::size_t dropped = inputs.size() - kept;
    inputs.resize(kept);
    return dropped;
}

std::string input_name(const ScanInput& input)
{
    if (!input.own_name.empty())
        return input.own_name;
    return escaped_path(stem_of(file_name_of(input.path)));
}

std::string input_relative(const ScanInput& input)
{
    if (!input.own_relative.empty())
        return input.own_relative;
    return input.path.substr(input.path.size() - input.relative_size);
}

void set_relative(ScanInput& input, std::string relative)
{
    const std::string& path = input.path;
    if (relative.size() <= path.size() && relative.size() <= UINT32_MAX &&
        path.compare(path.size() - relative.size(), relative.size(), relative) == 0) {
        input.relative_size = static_cast<std::uint32_t>(relative.size());
        input.own_relative = std::string();
    } else {
        input.relative_size = 0;
        input.own_relative = std::move(relative);
    }
}

std::vector<std::string> split_path_list(std::string_view list)
{
    const bool nul_separated = list.find('\0') != std::string_view::npos;
    const char separator = nul_separated ? '\0' : '\n';
    std::vector<std::string> paths;
    while (!list.empty()) {
        const std::size_t end = list.find(separator);
        std::string_view entry = list.substr(0, end);
        if (!nul_separated && !entry.empty() && entry.back() == '\r')
            entry.remove_suffix(1);
        if (!entry.empty())
            paths.emplace_back(entry);
        if (end == std::string_view::npos)
            break;
        list.remove_prefix(end + 1);
    }
    return paths;
}

Result<std::vector<std::string>> read_path_list(const std::string& file)
{
    const bool from_stdin = file == "-";
    std::FILE* in = from_stdin ? stdin : std::fopen(file.c_str(), "rb");
    if (in == nullptr)
        return failure(std::strerror(errno), FailureKind::io);
    std::string content;
    std::array<char, 65536> buffer;
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        content.append(buffer.data(), got);
    const bool failed = std::ferror(in) != 0;
    const int saved_errno = errno;
    if (!from_stdin)
        std::fclose(in);
    if (failed)
        return failure(std::strerror(saved_errno), FailureKind::io);
    return split_path_list(content);
}

Result<CollectedInputs> collect_inputs(const std::vector<std::string>& paths,
                                       const std::string& files_from)
{
    CollectedInputs collected;
    for (const std::string& path : paths) {
        const std::size_t before = collected.inputs.size();
        add_scan_path(path, collected.inputs, collected.errors);
        if (collected.inputs.size() == before + 1 && names_a_stream(path))
            collected.inputs.back().stream = true;
    }
    if (!files_from.empty()) {
        auto listed = read_path_list(files_from);
        if (!listed)
            return listed.error();
        for (const std::string& path : *listed)
            add_scan_path(path, collected.inputs, collected.errors);
    }
    collected.repeated = drop_repeated_files(collected.inputs);
    return collected;
}

}  // namespace tonarium
