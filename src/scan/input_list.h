// The list of files a scan checks, in the order their records come out.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tonarium {

struct ScanInput {
    std::string path;   // as given, or the given folder joined with the names below it
    std::string album;  // the folder holding the file, written the same way
    std::string name;   // the file name without its extension
    std::string error{};  // set when the entry is a folder that could not be listed
    // The path relative to the PATH it was found under: below a folder PATH
    // the names under it ("Disc 1/01.flac"), for a file PATH its file name.
    // Pictures are laid out by it, so they keep the collection's folders.
    std::string relative{};
    // With --spectrogram, where this track's picture and its album's sheet go
    // (see scan_pictures.h); empty otherwise.
    std::string picture{};
    std::string sheet{};
};

// A file given by name is checked whatever its name. A folder is searched
// recursively: in each folder its audio files (by extension, any case) in
// byte order of their names, then its subfolders in the same order, so the
// tracks of one folder stay together and the order is the same on every
// machine and in every locale. Names starting with '.' are passed over (hidden
// files, and the "._" companions some systems leave beside every track), and
// symbolic links to folders are not followed, so a link cannot make a loop.
void add_scan_path(const std::string& path, std::vector<ScanInput>& inputs);

// The paths in a --files-from list: separated by NUL characters when the list
// holds any (find -print0, paths with newlines in them), otherwise one per
// line with a carriage return before the newline allowed. Empty entries are
// skipped.
std::vector<std::string> split_path_list(std::string_view list);

struct ListReadFailure {
    std::string reason;
};
// Reads a --files-from list: "-" is standard input.
std::variant<std::vector<std::string>, ListReadFailure> read_path_list(const std::string& file);

// The files to check: the `paths` in command-line order, then those of the
// --files-from list `files_from` (none when empty).
std::variant<std::vector<ScanInput>, ListReadFailure> collect_inputs(
    const std::vector<std::string>& paths, const std::string& files_from);

// Audio file extensions a folder search picks up, lower case, without the dot.
bool is_audio_extension(std::string_view extension);

}  // namespace tonarium
