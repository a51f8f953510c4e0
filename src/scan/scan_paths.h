// Paths as the scan's records, pictures and sheets name them. Every path is
// kept as the user wrote it (doubled slashes, "./" and all), so a record
// shows the path it was given and a picture folder follows the collection's.
#pragma once

#include <optional>
#include <string>

namespace tonarium {

// `folder`/`name`, with no second slash when `folder` ends with one; just
// `name` when `folder` is empty. `name` is relative.
std::string join_path(const std::string& folder, const std::string& name);

// The last component: "04.flac" of "Album/04.flac"; empty after a final slash.
std::string file_name_of(const std::string& path);

// The file name without its extension: "04 - Song" of "04 - Song.flac". A
// name whose only dot leads it (".flac") is its own stem.
std::string stem_of(const std::string& file_name);

// The folder part of a path found below a PATH ("Disc 1" of "Disc 1/01.flac"),
// empty when there is none.
std::string parent_of(const std::string& relative);

// The folder holding a file as an album names it: what precedes the last
// slash, "." when there is none and "/" for a file in the root.
std::string album_folder_of(const std::string& path);

// `folder` without trailing slashes, "/" kept.
std::string without_trailing_slashes(std::string folder);

// Creates the folders up to the one `file` goes in; what went wrong
// ("cannot make the folder F: reason") otherwise.
std::optional<std::string> make_parent_folder(const std::string& file);

}  // namespace tonarium
