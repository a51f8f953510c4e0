// The list of files a scan checks, in the order their records come out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "failure/result.h"
#include "record/image_track.h"
#include "scan/compact_members.h"

namespace tonarium {

// A file as it was when the collection was listed: what tells it from its
// older self in the results store.
struct FileStatus {
    std::int64_t size = 0;
    std::int64_t mtime_ns = 0;  // nanoseconds since 1970
    std::int64_t device = 0;
    std::int64_t inode = 0;
};

// One entry of the list: a file to check, or a track of an album image.
// Members that most entries share or leave unset are kept small
// (compact_members.h): a scan of a million files holds a million of these.
struct ScanInput {
    std::string path;  // as given, or the given folder joined with the names below it
    SharedText album;  // the folder holding the file, written the same way
    // The name the album lists show when it is not the file name without its
    // extension (input_name): a track of an image ("03 - Title"), a track of
    // a numbered disc ("2-01").
    RareText own_name{};
    // Set when the entry is a symbolic link found in a folder that leads to no
    // file ("dangling symbolic link", "symbolic link loop"): the track's
    // record says so without opening it.
    RareText error{};
    // The path relative to the PATH it was found under when it is not the
    // path's last `relative_size` bytes (input_relative).
    RareText own_relative{};
    // With --spectrogram, where this track's picture and its album's sheet go
    // (see scan_pictures.h); empty otherwise.
    RareText picture{};
    RareText sheet{};
    // Looked at once, when repeated mentions are dropped; empty when the
    // path leads to nothing that can be looked at.
    std::optional<FileStatus> status{};
    // The path names a stream handed over on the command line ("-",
    // /dev/stdin, /dev/fd/N): read whatever it is. Any other path is read
    // only when it names a regular file.
    bool stream = false;
    // The status shows a regular file: the only kind a path is read as,
    // unless it names a stream.
    bool regular = false;
    // The image's own entry, beside its tracks': how many its cue gives
    // (100 at most), and how many frames come before track 1 (track 0, left
    // uncounted when they are silence).
    std::int16_t image_tracks = 0;
    std::uint32_t hidden_frames = 0;
    // A track of an album image (expand_album_images): its span and cue
    // words. The path is the image's.
    Rare<ImageTrack> image_track{};
    // A cue sheet found for the file that could not be used: why, for the
    // record's notes (the file is then checked whole).
    RareText cue_note{};
    // How many of the path's last bytes are its path relative to the PATH
    // it was found under, when `own_relative` is unset.
    std::uint32_t relative_size = 0;
    // The track's share of the trace search's excerpts over the image (0:
    // none set), so the image costs by its tracks what it costs whole.
    std::uint32_t trace_excerpts = 0;
};

// The file name without its extension, as the album lists show it, unless
// the entry names itself otherwise: escaped like a path in the records
// (escaped_path), so that it too keeps a line whole whatever bytes the name
// holds.
std::string input_name(const ScanInput& input);

// The path relative to the PATH the entry was found under: below a folder
// PATH the names under it ("Disc 1/01.flac"), for a file PATH its file name.
// Pictures are laid out by it, so they keep the collection's folders.
std::string input_relative(const ScanInput& input);

// Sets what input_relative gives, in place when it ends the path.
void set_relative(ScanInput& input, std::string relative);

// A folder below a PATH that could not be listed (no permission, a path too
// long for the system): no track, and no album, but a finding all the same.
struct InputError {
    std::string path;
    std::string reason;  // "cannot read the folder: Permission denied"
};

// A file given by name is checked whatever its name. A folder is searched
// recursively: in each folder its audio files (by extension, any case) in
// byte order of their names, then its subfolders in the same order, so the
// tracks of one folder stay together and the order is the same on every
// machine and in every locale. Names starting with '.' are passed over (hidden
// files, and the "._" companions some systems leave beside every track), and
// symbolic links to folders are not followed, so a link cannot make a loop.
// A link with an audio file's name that leads nowhere is listed in its place
// with its error set. A folder that cannot be listed goes to `errors`.
void add_scan_path(const std::string& path, std::vector<ScanInput>& inputs,
                   std::vector<InputError>& errors);

// Drops every mention of a file after its first, keeping the order of the
// rest; returns how many were dropped. One file is one device and inode,
// however it is named ("a.flac", "./a.flac", a folder given twice, a link or
// a hard link to it), so it is checked and counted once, in the album where
// it first appears. Entries that name no file (it does not exist, a broken
// link) are the same only when their paths are.
std::size_t drop_repeated_files(std::vector<ScanInput>& inputs);

// The paths in a --files-from list: separated by NUL characters when the list
// holds any (find -print0, paths with newlines in them), otherwise one per
// line with a carriage return before the newline allowed. Empty entries are
// skipped.
std::vector<std::string> split_path_list(std::string_view list);

// Reads a --files-from list: "-" is standard input. Its failure is of kind
// io, its reason the system's.
Result<std::vector<std::string>> read_path_list(const std::string& file);

struct CollectedInputs {
    std::vector<ScanInput> inputs;
    std::vector<InputError> errors;  // folders that could not be listed, in walk order
    std::size_t repeated = 0;        // mentions of a file already listed, dropped
};

// Whether a path given on the command line names a stream the caller hands
// over, read whatever kind of file it is: "-" (standard input), /dev/stdin,
// /dev/fd/N and /proc/self/fd/N (a shell's process substitution, <(...)).
// Every other path, and every path of a --files-from list, must name a
// regular file.
bool names_a_stream(std::string_view path);

// The files to check: the `paths` in command-line order, then those of the
// --files-from list `files_from` (none when empty), each file once.
Result<CollectedInputs> collect_inputs(const std::vector<std::string>& paths,
                                       const std::string& files_from);

// Audio file extensions a folder search picks up, lower case, without the dot.
bool is_audio_extension(std::string_view extension);

}  // namespace tonarium
