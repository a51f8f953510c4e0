/*
 * Splits and joins paths for the records and pictures, and makes or checks the folders that
 * outputs go in. The functions on names work on the text alone and never ask the file system.
 * Those on folders do, and return an empty Status on success or a failure whose kind tells the
 * cases apart.
 */
#include "scan/scan_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "output/escaped_text.h"

namespace tonarium {

namespace fs = std::filesystem;

std::string join_path(const std::string& folder, const std::string& name)
{
    // An absolute `name` would replace `folder` altogether. An empty one only adds a slash: "out"
    // gives "out/", which a further join does not double.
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
    // "a.b.flac" gives "a.b", while ".flac" stays whole, as cutting at 0 would leave nothing.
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
    // The size test keeps "/" and also guards back(), which must not be called on an empty string.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

std::string escaped_path(std::string_view path)
{
    return escaped_text(path);
}

Status make_parent_folder(const std::string& file)
{
    const fs::path folder = fs::path(file).parent_path();
    // A bare file name goes in the current folder, so there is nothing to make.
    if (folder.empty())
        return {};
    std::error_code error;
    fs::create_directories(folder, error);
    if (error)
        return failure("cannot make the folder " + folder.string() + ": " + error.message(),
                       FailureKind::io);
    return {};
}

Status make_output_folder(const std::string& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    // is_directory sets `error` too, so it is asked only when the creation gave none; otherwise
    // the first reason would be lost.
    if (!error && !fs::is_directory(folder, error))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        return failure("cannot make the folder " + escaped_path(folder) + ": " + error.message(),
                       FailureKind::io);
    // Making a file in a folder takes both write and search permission.
    if (access(folder.c_str(), W_OK | X_OK) != 0)
        return failure(
            "cannot write in the folder " + escaped_path(folder) + ": " + std::strerror(errno),
            FailureKind::read_only);
    return {};
}

Status missing_folder_of(const std::string& file)
{
    const std::string folder = album_folder_of(file);
    struct stat status {};
    // stat follows symbolic links, so a link to a folder passes.
    if (stat(folder.c_str(), &status) != 0)
        return failure(std::strerror(errno), FailureKind::not_found);
    if (!S_ISDIR(status.st_mode))
        return failure(std::strerror(ENOTDIR), FailureKind::not_found);
    return {};
}

}  // namespace tonarium
