#include "scan/scan_store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "picture/verdict_table.h"
#include "scan/record_codec.h"
#include "scan/scan_paths.h"

namespace tonarium {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

std::string default_store_path()
{
    std::string cache = environment("XDG_CACHE_HOME");
    if (cache.empty())
        cache = environment("HOME") + "/.cache";
    return cache + "/tonarium/results.sqlite";
}

std::optional<ResultsStore> open_store_or_say_why(const std::string& given)
{
    const std::string path = given.empty() ? default_store_path() : given;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
        std::filesystem::create_directories(folder, error);
    std::variant<ResultsStore, StoreFailure> opened =
        error ? std::variant<ResultsStore, StoreFailure>(
                    StoreFailure{"cannot make its folder: " + error.message()})
              : open_results_store(path);
    if (auto* store = std::get_if<ResultsStore>(&opened))
        return std::move(*store);
    const StoreFailure& failure = std::get<StoreFailure>(opened);
    std::fprintf(stderr,
                 "tonarium-scan: results store %s: %s%s\n"
                 "tonarium-scan: it was left as it is; run with --no-store, or name another "
                 "store with --store FILE\n",
                 escaped_path(path).c_str(), failure.reason.c_str(),
                 failure.busy ? " (busy: another program holds it)" : "");
    return std::nullopt;
}

std::string store_path(const std::string& path)
{
    std::filesystem::path full(path);
    if (full.is_relative()) {
        std::error_code error;
        full = std::filesystem::current_path(error) / full;
    }
    std::string normal = full.lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

std::optional<FileIdentity> identity_now(const std::string& path)
{
    struct stat info{};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    FileIdentity file;
    file.path = store_path(path);
    file.size = info.st_size;
    file.mtime_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                    info.st_mtim.tv_nsec;
    file.device = static_cast<std::int64_t>(info.st_dev);
    file.inode = static_cast<std::int64_t>(info.st_ino);
    return file;
}

StoreLookup look_up_inputs(ResultsStore* store, const std::vector<ScanInput>& inputs,
                           int detect_mode, bool rescan)
{
    StoreLookup lookup;
    lookup.identities.resize(inputs.size());
    lookup.kept.resize(inputs.size());
    const std::string producer = record_producer();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (store != nullptr && inputs[i].error.empty()) {
            lookup.identities[i] = identity_now(inputs[i].path);
            if (lookup.identities[i] && !rescan)
                lookup.kept[i] = find_record(*store, *lookup.identities[i], producer, detect_mode);
        }
        if (!lookup.kept[i])
            ++lookup.to_check;
    }
    return lookup;
}

std::optional<TrackRecord> cached_record(const std::string& stored, const ScanInput& input)
{
    std::optional<TrackRecord> record = record_from_stored(stored);
    if (!record)
        return std::nullopt;
    record->path = input.path;
    record->album = input.album;
    record->name = input.name;
    record->cached = true;
    return record;
}

bool worth_keeping(const TrackRecord& record)
{
    if (record.cached || record.verdict == Verdict::error)
        return false;
    for (const std::string& note : record.notes)
        if (note.rfind("picture: ", 0) == 0)
            return false;
    return true;
}

std::optional<std::string> keep_fresh_record(ResultsStore& store, const FileIdentity& file,
                                             const TrackRecord& record, int detect_mode)
{
    // The record as a run without pictures would have made it: the picture
    // is named anew by every run that draws one.
    TrackRecord kept = record;
    kept.picture.reset();
    StoredRow row;
    row.file = file;
    row.producer = record_producer();
    row.detect_mode = detect_mode;
    row.assessment = assessment_name(record.assessment);
    row.checked_at = static_cast<std::int64_t>(std::time(nullptr));
    row.record = stored_record(kept);
    return keep_record(store, row);
}

}  // namespace tonarium
