// What --spectrogram makes: where its pictures go, what they say about a
// track, and the album sheets gathered track by track.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "failure/result.h"
#include "picture/album_sheet.h"
#include "picture/picture_labels.h"
#include "picture/spectrogram.h"
#include "record/track_record.h"
#include "scan/input_list.h"

namespace tonarium {

// Sets every input's picture and sheet below `dir`. The tracks of one album
// (consecutive inputs of one folder, as the records group them) share a
// picture folder: DIR/<the album's folder relative to its PATH>, holding
// <file name with its extension>.png per track and album.png for the album.
// When an earlier album already has that folder (several PATHs, or files
// given by name from different folders), the album's own folder name is
// added below it, and then "-2", "-3", ... until the folder is its own, so
// no picture overwrites another album's. Folder errors get a sheet entry only.
void plan_pictures(const std::string& dir, std::vector<ScanInput>& inputs);

// The assessment, verdict, traces, content, source and marks of a record as
// its pictures show them. The record's assessment must be set first.
PictureLabels picture_labels(const TrackRecord& record, int detect_mode);

// Draws a track's picture at `path`, making its folder first; what went
// wrong otherwise (names no file).
Status write_picture(const std::string& path, const Spectrogram& spectrogram,
                     const PictureLabels& labels);

// The open album's sheet: where it goes (empty for none) and its tracks so
// far, each with only its thumbnail.
struct AlbumSheet {
    std::string path;
    std::vector<SheetTrack> tracks;
};

// Opens the sheet of a new album at `path` (empty: the album gets none).
void start_sheet(AlbumSheet& sheet, const std::string& path);
// Adds a track to the open sheet; nothing when the album gets none.
void add_to_sheet(AlbumSheet& sheet, PictureLabels labels, Spectrogram thumbnail);
// Writes the sheet with `title` on top, making its folder first, and empties
// it; what went wrong otherwise. `sheet.path` must not be empty.
Status write_sheet(AlbumSheet& sheet, const std::string& title);

// The album sheets of a scan, an output of their own: the records come in
// output order and a sheet is written when its album ends. Albums are cut as
// the records' albums are (scan/reporter.h): a record from another folder
// than the open album's tracks opens the next.
struct AlbumSheets {
    int detect_mode = 0;  // shown on the pictures
    std::string album;    // the open album
    int tracks = 0;       // its tracks so far (an image's own record is none)
    AlbumSheet sheet{};
};

// Adds a shown record to its album's sheet: `thumbnail` is its spectrogram
// at the sheet's size, `sheet` where its album's sheet goes (empty for none;
// read at an album's first record). When the record opens another album,
// the sheet of the one before is written first; returns where it went,
// nothing when there was none or it failed (said on standard error).
std::optional<std::string> add_to_sheets(AlbumSheets& sheets, const TrackRecord& record,
                                         Spectrogram thumbnail, const std::string& sheet);

// Writes the last album's sheet, as above: at the end of a whole scan.
std::optional<std::string> finish_sheets(AlbumSheets& sheets);

}  // namespace tonarium
