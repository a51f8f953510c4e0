#include "scan/scan_pictures.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <set>
#include <utility>

#include "output/escaped_text.h"
#include "picture/track_picture.h"
#include "record/finding_words.h"
#include "scan/scan_paths.h"
#include "scan/text_format.h"

namespace tonarium {

namespace {

// The album's own folder name, for telling apart albums whose relative
// folders are the same.
std::string album_folder_name(const std::string& album)
{
    std::string name = file_name_of(album);
    if (name.empty() || name == "." || name == "..")
        return "album";
    return name;
}

}  // namespace

void plan_pictures(const std::string& dir, std::vector<ScanInput>& inputs)
{
    std::set<std::string> taken;
    std::size_t first = 0;
    while (first < inputs.size()) {
        std::size_t end = first + 1;
        while (end < inputs.size() && inputs[end].album == inputs[first].album)
            ++end;

        const std::string base = parent_of(input_relative(inputs[first]));
        std::string folder = base;
        if (taken.count(folder) != 0) {
            const std::string named = join_path(base, album_folder_name(inputs[first].album));
            folder = named;
            for (int n = 2; taken.count(folder) != 0; ++n)
                folder = named + "-" + std::to_string(n);
        }
        taken.insert(folder);

        const std::string picture_folder = join_path(dir, folder);
        for (std::size_t i = first; i < end; ++i) {
            ScanInput& input = inputs[i];
            input.sheet = join_path(picture_folder, "album.png");
            if (input.error.empty())
                input.picture =
                    join_path(picture_folder, file_name_of(input_relative(input)) + ".png");
        }
        first = end;
    }
}

PictureLabels picture_labels(const TrackRecord& record, int detect_mode)
{
    PictureLabels labels;
    labels.name = file_name_of(record.path);
    // A track of an album image is named by its cue: "album.flac, track 03: Title".
    if (record.image_track)
        labels.name += image_track_words(*record.image_track);
    labels.assessment = record.assessment;
    labels.reason = record.reason;
    labels.verdict = record.verdict;
    labels.percent = record.percent.value_or(-1);
    if (record.source) {
        labels.codec = record.source->codec;
        labels.bits = record.source->bits;
    }
    labels.detect_mode = detect_mode;
    // A frequency no detection gave is drawn as no mark.
    auto mark = [](double hz) { return std::isfinite(hz) && hz > 0.0 ? hz : 0.0; };
    if (record.measurements) {
        labels.max_probable_boundary_freq = mark(record.measurements->max_probable_boundary_freq);
        labels.hi_boundary_freq = mark(record.measurements->hi_boundary_freq);
        labels.hi_cut_freq = mark(record.measurements->hi_cut_freq);
    }
    if (record.traces) {
        labels.traces = trace_label(*record.traces);
        labels.traces_detected = traces_detected(record);
    }
    labels.content = record.content;
    labels.note = record.error;
    return labels;
}

Status write_picture(const std::string& path, const Spectrogram& spectrogram,
                     const PictureLabels& labels)
{
    if (auto made = make_parent_folder(path); !made)
        return made;
    return write_track_picture(path, spectrogram, labels);
}

void start_sheet(AlbumSheet& sheet, const std::string& path)
{
    sheet.path = path;
    sheet.tracks.clear();
}

void add_to_sheet(AlbumSheet& sheet, PictureLabels labels, Spectrogram thumbnail)
{
    if (!sheet.path.empty())
        sheet.tracks.push_back({std::move(labels), std::move(thumbnail)});
}

Status write_sheet(AlbumSheet& sheet, const std::string& title)
{
    Status written = make_parent_folder(sheet.path);
    if (written)
        written = write_album_sheet(sheet.path, title, sheet.tracks);
    sheet.tracks.clear();
    return written;
}

std::optional<std::string> finish_sheets(AlbumSheets& sheets)
{
    const int tracks = std::exchange(sheets.tracks, 0);
    if (tracks == 0 || sheets.sheet.path.empty())
        return std::nullopt;
    const std::string path = sheets.sheet.path;
    if (auto written = write_sheet(sheets.sheet, sheets.album); !written) {
        std::fprintf(stderr, "tonarium-scan: album sheet %s: %s\n", escaped_path(path).c_str(),
                     escaped_text(written.error().reason).c_str());
        return std::nullopt;
    }
    return path;
}

std::optional<std::string> add_to_sheets(AlbumSheets& sheets, const TrackRecord& record,
                                         Spectrogram thumbnail, const std::string& sheet)
{
    std::optional<std::string> written;
    if (sheets.tracks > 0 && record.album != sheets.album)
        written = finish_sheets(sheets);
    if (sheets.tracks == 0) {
        sheets.album = record.album;
        start_sheet(sheets.sheet, sheet);
    }
    if (record.image_tracks == 0) {
        add_to_sheet(sheets.sheet, picture_labels(record, sheets.detect_mode),
                     std::move(thumbnail));
        ++sheets.tracks;
    }
    return written;
}

}  // namespace tonarium
