/*
 * Vets a scan's outputs against its inputs before any of them is opened. open_outputs builds one
 * set of protected files and passes it by reference to the checks in turn: the report page, the
 * planned pictures and sheets, then the results file. Each check gives an empty Status when the
 * output may be written, or a failure holding the finished message, and the first failure ends the
 * run of checks. The results file is opened last, so a refusal by an earlier check leaves it
 * untouched.
 */
#include "scan/output_guard.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

#include "output/output_file.h"
#include "scan/scan_paths.h"
#include "scan/scan_store.h"

namespace tonarium {

namespace {

constexpr const char* overwrites_input = "it is one of the files to be scanned";

ProtectedFiles scanned_files(const ScanOptions& options, const std::vector<ScanInput>& inputs)
{
    std::vector<std::string> paths;
    paths.reserve(inputs.size() + 1);
    // Inputs that already carry an error are left out of the protected set. The list file joins it
    // unless its name is empty or "-".
    for (const ScanInput& input : inputs)
        if (input.error.empty())
            paths.push_back(input.path);
    if (!options.files_from.empty() && options.files_from != "-")
        paths.push_back(options.files_from);
    return protect_files(paths);
}

// A picture or the page is renamed into place, so what matters is the entry
// at its name: a link there is replaced, a hard link to an input is the input.
Status lands_on_input(const char* option, const std::string& path, const ProtectedFiles& scanned)
{
    // An empty path means nothing is planned for this input, so it passes.
    if (path.empty() || !is_protected(scanned, entry_identity_of(path)))
        return {};
    return failure(std::string("tonarium-scan: ") + option + ": cannot write " +
                       escaped_path(path) + ": " + overwrites_input + "\n",
                   FailureKind::refused);
}

// The folders below DIR are the scanner's to make: one that is already a
// symbolic link would take the album's pictures wherever it leads.
std::optional<std::string> linked_folder_below(const std::string& dir, const std::string& folder)
{
    const std::string base = join_path(dir, "");
    // A folder that does not lie below dir has no part to walk. dir itself is never tested, so it
    // may be a link.
    if (!folder.starts_with(base))
        return std::nullopt;
    std::string path = dir;
    std::size_t start = base.size();
    while (start < folder.size()) {
        // The last part has no slash after it, and min turns npos into the end of the string. With
        // base "out/" and folder "out/A/B", the walk tests out/A, then out/A/B, and stops when
        // start reaches 8, past the size of 7.
        const std::size_t slash = std::min(folder.find('/', start), folder.size());
        path = join_path(path, folder.substr(start, slash - start));
        struct stat status {};
        // lstat describes the link itself; stat would follow it, and S_ISLNK could not be true.
        if (lstat(path.c_str(), &status) != 0)
            return std::nullopt;  // made by the scan from here on
        if (S_ISLNK(status.st_mode))
            return path;
        start = slash + 1;
    }
    return std::nullopt;
}

Status pictures_land_on_inputs(const ScanOptions& options, const std::vector<ScanInput>& inputs,
                               const ProtectedFiles& scanned)
{
    const char* option = options.spectrogram == options.report ? "--report" : "--spectrogram";
    // Remembers the last folder walked, so neighbouring tracks of one album cost a single walk.
    // Inputs in another order only repeat the walk.
    std::string checked_folder;
    for (const ScanInput& input : inputs) {
        for (const std::string* path : {&input.picture.str(), &input.sheet.str()})
            if (auto landing = lands_on_input(option, *path, scanned); !landing)
                return landing;
        if (input.sheet.empty() || album_folder_of(input.sheet) == checked_folder)
            continue;
        checked_folder = album_folder_of(input.sheet);
        if (auto link = linked_folder_below(options.spectrogram, checked_folder))
            return failure(std::string("tonarium-scan: ") + option + ": cannot write " +
                               escaped_path(input.sheet.str()) + ": " + escaped_path(*link) +
                               " is a symbolic link; pictures are not written through links\n",
                           FailureKind::refused);
    }
    return {};
}

}  // namespace

Result<std::FILE*> open_outputs(const ScanOptions& options, const std::vector<ScanInput>& inputs,
                                bool open_results)
{
    const bool results = open_results && !options.output.empty();
    // A null file here is success: no output needs checking, so the protected set is not built.
    if (!results && options.report.empty() && options.spectrogram.empty())
        return nullptr;
    const ProtectedFiles scanned = scanned_files(options, inputs);
    if (!options.report.empty())
        if (auto page =
                lands_on_input("--report", join_path(options.report, "index.html"), scanned);
            !page)
            return page.error();
    if (auto pictures = pictures_land_on_inputs(options, inputs, scanned); !pictures)
        return pictures.error();
    if (!results)
        return nullptr;
    // The results store is the scan's own file too: text written over it
    // would cost every record it holds.
    if (!options.no_store) {
        const auto store =
            entry_identity_of(options.store.empty() ? default_store_path() : options.store);
        // The set is built from the output and the store is looked up in it. A store without an
        // identity skips the comparison.
        if (store && is_protected(protect_files({options.output}), store))
            return failure("tonarium-scan: cannot write " + escaped_path(options.output) +
                               ": it is the results store\n",
                           FailureKind::refused);
    }
    // The protected set goes along so that opening can refuse an input too; its reason and kind
    // are passed on in the failure.
    auto opened = open_results_file(options.output, scanned);
    if (!opened)
        return failure("tonarium-scan: cannot write " + escaped_path(options.output) + ": " +
                           opened.error().reason + "\n",
                       opened.error().kind);
    return *opened;
}

}  // namespace tonarium
