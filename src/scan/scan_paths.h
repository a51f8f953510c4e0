// Paths as the scan's records, pictures and sheets name them. Every path is
// kept as the user wrote it (doubled slashes, "./" and all), so a record
// shows the path it was given and a picture folder follows the collection's.
#pragma once

#include <string>
#include <string_view>

#include "failure/result.h"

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

// A path (or a name from one) as every output writes it, so that any file name
// can be written into UTF-8 JSON, CSV and a terminal and still be opened again:
// the escape of all text that came from a file (output/escaped_text.h).
std::string escaped_path(std::string_view path);

// Creates the folders up to the one `file` goes in; what went wrong
// ("cannot make the folder F: reason", F as given: the outputs escape the
// reason as a whole) otherwise, of kind io.
Status make_parent_folder(const std::string& file);

// Makes `folder` and its parents and checks that files can be made in it;
// what went wrong ("cannot make the folder F: reason", of kind io, "cannot
// write in the folder F: reason", of kind read_only) otherwise.
Status make_output_folder(const std::string& folder);

// Why the folder `file` would go in is not there ("No such file or
// directory", "Not a directory", of kind not_found); nothing when it is. Whether the file can
// be written is left to opening it: a file can be writable in a folder that
// is not (-o /dev/stdout).
Status missing_folder_of(const std::string& file);

}  // namespace tonarium
