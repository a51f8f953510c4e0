#include "scan/scan_pictures.h"

#include <cmath>
#include <cstddef>
#include <set>

namespace tonarium {

namespace {

std::string join(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string parent_of(const std::string& relative)
{
    const std::size_t slash = relative.find_last_of('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The album's own folder name, for telling apart albums whose relative
// folders are the same.
std::string album_folder_name(const std::string& album)
{
    std::string name = name_of(album);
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

        const std::string base = parent_of(inputs[first].relative);
        std::string folder = base;
        if (taken.count(folder) != 0) {
            const std::string named = join(base, album_folder_name(inputs[first].album));
            folder = named;
            for (int n = 2; taken.count(folder) != 0; ++n)
                folder = named + "-" + std::to_string(n);
        }
        taken.insert(folder);

        const std::string picture_folder = join(dir, folder);
        for (std::size_t i = first; i < end; ++i) {
            ScanInput& input = inputs[i];
            input.sheet = join(picture_folder, "album.png");
            if (input.error.empty())
                input.picture = join(picture_folder, name_of(input.relative) + ".png");
        }
        first = end;
    }
}

PictureLabels picture_labels(const TrackRecord& record, int detect_mode)
{
    PictureLabels labels;
    labels.name = name_of(record.path);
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
    labels.note = record.error;
    return labels;
}

}  // namespace tonarium
