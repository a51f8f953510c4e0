// The scanner's side of the results store: where it lives, how a file is
// known in it, which records go into it and come back out, and what the scan
// says when the store cannot be used. The store is a cache: one that fails
// costs the scan its speed-up, never its records.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "record/track_record.h"
#include "scan/input_list.h"
#include "store/results_store.h"

namespace tonarium {

// $XDG_CACHE_HOME/tonarium/results.sqlite, or ~/.cache/tonarium/... when
// XDG_CACHE_HOME is unset or empty.
std::string default_store_path();

// A path as the store knows it: absolute (relative ones are taken from
// `folder`, the working folder when empty) and without "." or ".." parts or
// doubled slashes, so "a.flac" in /music and "/music/./a.flac" are one file.
std::string store_path(const std::string& path, const std::string& folder = {});

// A store as one scan uses it. The jobs look records up by their audio while
// the main thread reads and keeps them: every use of `store` and of the flags
// holds `mutex`.
struct ScanStore {
    ResultsStore store;
    std::string shown_path;  // escaped, for messages
    std::string folder;      // the working folder, for store_path
    std::string producer;    // record_producer(), once
    bool keeping = true;     // false when read-only, or once a record could not be kept
    bool reading = true;     // false once SQLite found the store damaged
    bool said_damaged = false;
    std::mutex mutex;
};

// Opens the store for a scan: `given` names it (an error when it cannot be
// used), or it is the default one (a scan without it when it cannot be used).
// Says on standard error what went wrong and what it costs.
struct OpenedScanStore {
    std::unique_ptr<ScanStore> store;  // null: the scan goes on without one
    bool refused = false;              // a named store that cannot be used
};
OpenedScanStore open_scan_store(const std::string& given);

// An album image's own entry or one of its tracks'.
bool from_album_image(const ScanInput& input);

// The store's key for an image's entry: the image's store path, a NUL, and
// the track's number, or "image" for the image's own record.
std::string album_image_key(const std::string& image, const ScanInput& input);

// The file's identity in the store, from what the listing saw; an album
// image's entries are known by album_image_key, and their records are
// current only while the cue gives the same track (its place, number,
// title, performer and cue) or, for the image's own, as many tracks.
std::optional<FileIdentity> identity_of(const ScanStore& store, const ScanInput& input);

// Whether a current record of this very file, checked as a file of its own,
// is kept (current_record's test, without reading the record back).
bool has_current_record(ScanStore& store, const ScanInput& input, int detect_mode);

// The record kept for this very file (same path, size, time, device and
// inode, made by this program in this mode), as the scan would print it now:
// its path, album and name from `input`, marked as cached. Records of files
// that could not be read are never reused. Lookups of one stretch share a
// read transaction (StoreReading).
std::optional<TrackRecord> current_record(ScanStore& store, const ScanInput& input,
                                          const FileIdentity& file, int detect_mode);

// The record of a file whose audio is the same as this one's (a retagged,
// moved or renamed file), under any path, as current_record gives it, with
// when it was made; otherwise empty.
struct SameAudioRecord {
    TrackRecord record;
    std::int64_t checked_at = 0;
};
std::optional<SameAudioRecord> record_of_same_audio(ScanStore& store, const ScanInput& input,
                                                    const std::string& fingerprint,
                                                    int detect_mode);

// One read transaction over a stretch of lookups, ended when this goes.
class StoreReading {
public:
    explicit StoreReading(ScanStore& store);
    ~StoreReading();
    StoreReading(const StoreReading&) = delete;
    StoreReading& operator=(const StoreReading&) = delete;

private:
    ScanStore& store_;
    bool open_ = false;
};

// Keeps a record for the file, made now or, for one found by its audio under
// another path, at `checked_at`; says once when the store stops keeping.
void keep_scanned_record(ScanStore& store, const FileIdentity& file, const std::string& fingerprint,
                         const TrackRecord& record, int detect_mode,
                         std::optional<std::int64_t> checked_at = {});

// Whether a record is worth keeping: any but one whose picture, when asked
// for, could not be drawn (the next run with pictures draws it).
bool worth_keeping(const TrackRecord& record);

}  // namespace tonarium
