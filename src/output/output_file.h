// Files the scanner writes: the results (-o), the report page and the
// pictures. None of them is ever written over a file being scanned, and none
// is written through a symbolic link the scanner did not make: a link planted
// where an output goes (DIR/index.html, a picture's name) is replaced, never
// followed.
#pragma once

#include <sys/types.h>

#include <compare>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "failure/result.h"

namespace tonarium {

// One file, however it is named: its device and inode.
struct EntryIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const EntryIdentity&) const = default;
};

// The file `path` names, links followed; none when there is none.
std::optional<EntryIdentity> identity_of(const std::string& path);
// The entry `path` itself, a link not followed; none when there is none.
std::optional<EntryIdentity> entry_identity_of(const std::string& path);

// The files an output must not land on, sorted.
struct ProtectedFiles {
    std::vector<EntryIdentity> files;
};
ProtectedFiles protect_files(const std::vector<std::string>& paths);
bool is_protected(const ProtectedFiles& protect, const std::optional<EntryIdentity>& file);

// Opens `path` for the results, as -o names it: created when missing, an
// existing regular file emptied and written over. Refused, with the reason,
// when it is one of `protect` (however it is named: a hard link to an input
// is that input), and when it is a symbolic link to a regular file or a
// folder (a link to a terminal or a pipe is followed, and so is one to the
// file standard output already is: /dev/stdout, whatever the shell made it).
// The file is checked once it is open, so nothing can swap it in between,
// and emptied only after the check.
// The failure is of kind refused for those two, io otherwise.
Result<std::FILE*> open_results_file(const std::string& path, const ProtectedFiles& protect);

// Writes `target` whole or not at all: `write` fills a temporary file made
// beside it (a new name, created exclusively, never through a link), which is
// then renamed over `target`, so a reader never sees half a file and a link
// at `target` is replaced rather than followed. A device or a pipe at
// `target` is written where it is (opened without waiting for a reader).
// `write` returns why it failed, if it did; `what` names the file in the
// reason this returns ("cannot write the picture: No space left on device"),
// of kind io.
using WriteContent = std::function<Status(std::FILE*)>;
Status write_file_replacing(const std::string& target, const std::string& what,
                            const WriteContent& write);

}  // namespace tonarium
