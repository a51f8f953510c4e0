#include "scan/scan_store.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "record/record_codec.h"
#include "record/verdict_table.h"
#include "scan/album_images.h"
#include "scan/scan_paths.h"

namespace tonarium {

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void say(const std::string& shown_path, const std::string& what)
{
    std::fprintf(stderr, "tonarium-scan: results store %s: %s\n", shown_path.c_str(), what.c_str());
}

// Says once that the store is damaged; `reason` is SQLite's word when it
// found the damage itself (then the store is not used again), empty when a
// record failed its checksum (then only that record is passed over).
void say_damaged(ScanStore& store, const std::string& reason)
{
    if (!reason.empty()) {
        say(store.shown_path,
            "damaged (" + reason + "); this scan goes on without it and keeps no more records");
        store.reading = false;
        store.keeping = false;
        store.said_damaged = true;
        return;
    }
    if (!store.said_damaged)
        say(store.shown_path,
            "damaged: a kept record failed its check; every such record is left unused and its "
            "file is checked again");
    store.said_damaged = true;
}

// A lookup's failure: a damaged store is said so and not read again; any
// other failure (a wait that ran out) costs that lookup only.
void lookup_failed(ScanStore& store, const Failure& failure)
{
    if (failure.kind == FailureKind::damaged)
        say_damaged(store, failure.reason);
}

std::optional<TrackRecord> record_for(const StoredRow& row, const ScanInput& input)
{
    std::optional<TrackRecord> record = record_from_stored(row.record);
    if (!record)
        return std::nullopt;
    record->path = input.path;
    record->album = input.album;
    record->name = input_name(input);
    record->cached = true;
    return record;
}

bool is_reusable(const TrackRecord& record)
{
    return record.assessment != Assessment::error && record.assessment != Assessment::damaged;
}

}  // namespace

std::string default_store_path()
{
    std::string cache = environment("XDG_CACHE_HOME");
    if (cache.empty())
        cache = environment("HOME") + "/.cache";
    return cache + "/tonarium/results.sqlite";
}

OpenedScanStore open_scan_store(const std::string& given)
{
    const std::string path = given.empty() ? default_store_path() : given;
    auto store = std::make_unique<ScanStore>();
    store->shown_path = escaped_path(path);
    std::error_code error;
    store->folder = std::filesystem::current_path(error).string();
    store->producer = record_producer();

    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, error))
        std::filesystem::create_directories(folder, error);
    const std::string shown = store->shown_path;
    auto opened =
        error ? Result<ResultsStore>(failure("cannot make its folder: " + error.message()))
              : open_results_store(
                    path, [shown] { say(shown, "waiting for another program that is using it"); });
    if (opened) {
        store->store = std::move(*opened);
        if (store->store.read_only) {
            store->keeping = false;
            say(shown, "cannot be written; its records are read, and this scan keeps no new ones");
        }
        return {std::move(store), false};
    }
    const Failure& failure = opened.error();
    const std::string busy =
        failure.kind == FailureKind::busy ? " (busy: another program holds it)" : "";
    if (!given.empty()) {
        std::fprintf(stderr,
                     "tonarium-scan: results store %s: %s%s\n"
                     "tonarium-scan: it was left as it is; run with --no-store, or name another "
                     "store with --store FILE\n",
                     shown.c_str(), failure.reason.c_str(), busy.c_str());
        return {nullptr, true};
    }
    say(shown, failure.reason + busy +
                   "; this scan goes on without it: nothing is read from it or kept in it");
    return {nullptr, false};
}

namespace {

// Whether lexical normalisation leaves an absolute path as it is: no empty,
// "." or ".." component, and no slash at the end.
bool already_normal(std::string_view path)
{
    if (path.size() < 2 || path.front() != '/' || path.back() == '/')
        return false;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::string store_path(const std::string& path, const std::string& folder)
{
    // The common case, checked once per file of a rescan, without the
    // allocations of a filesystem path.
    if (already_normal(path))
        return path;
    if (!path.empty() && path.front() != '/' && !folder.empty()) {
        std::string joined = folder;
        if (joined.back() != '/')
            joined += '/';
        joined += path;
        if (already_normal(joined))
            return joined;
    }
    std::filesystem::path full(path);
    if (full.is_relative()) {
        std::error_code error;
        full = (folder.empty() ? std::filesystem::current_path(error)
                               : std::filesystem::path(folder)) /
               full;
    }
    std::string normal = full.lexically_normal().string();
    if (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

bool from_album_image(const ScanInput& input)
{
    return (input.image_track && !whole_file_track(*input.image_track)) || input.image_tracks > 0;
}

std::string album_image_key(const std::string& image, const ScanInput& input)
{
    // A NUL is in no path: the image's entries cannot meet a file's.
    std::string key = image;
    key += '\0';
    // Two digits at least, so that the store lists the tracks in order.
    if (input.image_track) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d", input.image_track->number);
        key += number;
    } else {
        key += "image";
    }
    return key;
}

std::optional<FileIdentity> identity_of(const ScanStore& store, const ScanInput& input)
{
    if (!input.status || !input.regular)
        return std::nullopt;
    FileIdentity file;
    file.path = store_path(input.path, store.folder);
    if (from_album_image(input))
        file.path = album_image_key(file.path, input);
    file.size = input.status->size;
    file.mtime_ns = input.status->mtime_ns;
    file.device = input.status->device;
    file.inode = input.status->inode;
    return file;
}

StoreReading::StoreReading(ScanStore& store) : store_(store)
{
    std::lock_guard lock(store_.mutex);
    if (!store_.reading)
        return;
    if (auto begun = begin_reading(store_.store); !begun)
        lookup_failed(store_, begun.error());
    else
        open_ = true;
}

StoreReading::~StoreReading()
{
    std::lock_guard lock(store_.mutex);
    if (open_)
        end_reading(store_.store);
}

namespace {

// The row a lookup found, once its failure or damage has been said; null
// when there is none to use.
const StoredRow* row_found(ScanStore& store, const Result<FoundRow>& found)
{
    if (!found) {
        lookup_failed(store, found.error());
        return nullptr;
    }
    const FoundRow& row = *found;
    if (row.damaged)
        say_damaged(store, {});
    return row.row ? &*row.row : nullptr;
}

// The row's record as the scan would print it for `input`, when it may be
// reused at all.
std::optional<TrackRecord> reusable_record(const StoredRow& row, const ScanInput& input)
{
    std::optional<TrackRecord> record = record_for(row, input);
    if (!record || !is_reusable(*record))
        return std::nullopt;
    // A file of its own is checked whole whatever a cue calls it: the cue's
    // words are this run's.
    if (!from_album_image(input)) {
        place_whole_file_track(*record, input);
        return record;
    }
    // A track of an image is current only while its cue places and names it
    // as it did; the image's own record, while the cue gives as many tracks.
    // A silent track 0 is no track of the image's: one fewer.
    const bool same_count =
        record->image_tracks == input.image_tracks ||
        (input.hidden_frames > 0 && record->image_tracks + 1 == input.image_tracks);
    if (record->image_track != input.image_track || !same_count)
        return std::nullopt;
    return record;
}

}  // namespace

namespace {

// The row kept for this very file, made by this program in this mode; none
// when there is none, or it is of an older file or no use.
std::optional<StoredRow> current_row(ScanStore& store, const FileIdentity& file, int detect_mode)
{
    if (!store.reading)
        return std::nullopt;
    auto found = find_row(store.store, file.path);
    const StoredRow* row = row_found(store, found);
    if (row == nullptr)
        return std::nullopt;
    const FileIdentity& kept = row->file;
    const bool same_file = kept.size == file.size && kept.mtime_ns == file.mtime_ns &&
                           kept.device == file.device && kept.inode == file.inode;
    if (!same_file || !row->reusable || row->producer != store.producer ||
        row->detect_mode != detect_mode)
        return std::nullopt;
    return std::move(*found->row);
}

}  // namespace

bool has_current_record(ScanStore& store, const ScanInput& input, int detect_mode)
{
    const std::optional<FileIdentity> file = identity_of(store, input);
    if (!file || from_album_image(input))
        return false;
    std::lock_guard lock(store.mutex);
    return current_row(store, *file, detect_mode).has_value();
}

std::optional<TrackRecord> current_record(ScanStore& store, const ScanInput& input,
                                          const FileIdentity& file, int detect_mode)
{
    std::lock_guard lock(store.mutex);
    const std::optional<StoredRow> row = current_row(store, file, detect_mode);
    if (!row)
        return std::nullopt;
    return reusable_record(*row, input);
}

std::optional<SameAudioRecord> record_of_same_audio(ScanStore& store, const ScanInput& input,
                                                    const std::string& fingerprint, int detect_mode)
{
    std::lock_guard lock(store.mutex);
    if (!store.reading || fingerprint.empty())
        return std::nullopt;
    const auto found = find_row_by_audio(store.store, fingerprint, store.producer, detect_mode);
    const StoredRow* row = row_found(store, found);
    if (row == nullptr)
        return std::nullopt;
    std::optional<TrackRecord> record = reusable_record(*row, input);
    if (!record)
        return std::nullopt;
    return SameAudioRecord{std::move(*record), row->checked_at};
}

bool worth_keeping(const TrackRecord& record)
{
    return !record.picture_failed;
}

void keep_scanned_record(ScanStore& store, const FileIdentity& file, const std::string& fingerprint,
                         const TrackRecord& record, int detect_mode,
                         std::optional<std::int64_t> checked_at)
{
    // The record as a run without pictures would have made it: the picture
    // is named anew by every run that draws one.
    TrackRecord kept = record;
    kept.picture.reset();
    kept.cached = false;
    StoredRow row;
    row.file = file;
    row.fingerprint = fingerprint;
    row.producer = store.producer;
    row.detect_mode = detect_mode;
    row.assessment = assessment_name(record.assessment);
    row.reusable = is_reusable(record);
    row.checked_at = checked_at ? *checked_at : static_cast<std::int64_t>(std::time(nullptr));
    row.record = stored_record(kept);

    std::lock_guard lock(store.mutex);
    if (!store.keeping)
        return;
    const auto kept_row = keep_record(store.store, row);
    if (kept_row)
        return;
    const Failure& failure = kept_row.error();
    if (failure.kind == FailureKind::damaged) {
        say_damaged(store, failure.reason);
        return;
    }
    say(store.shown_path, failure.reason + "; this scan goes on, and keeps no more records");
    store.keeping = false;
}

}  // namespace tonarium
