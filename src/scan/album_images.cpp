#include "scan/album_images.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include "decode/decoded_input.h"
#include "scan/container_claim.h"
#include "scan/cue_sheet.h"
#include "scan/scan_paths.h"
#include "traces/trace_parameters.h"

namespace tonarium {

namespace {

constexpr std::array<std::string_view, 7> image_extensions{"flac", "wav", "ape", "wv",
                                                           "aiff", "aif", "tta"};

// At most this many bytes of a file are read as a cue sheet: one larger is
// refused without being held.
std::optional<std::string> read_bounded(const std::string& path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes(limit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string file_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string without_extension(const std::string& name)
{
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

bool regular_file(const std::string& path)
{
    std::error_code failure;
    return std::filesystem::is_regular_file(path, failure);
}

// The .cue files of a folder, listed once per folder.
const std::vector<std::string>& cues_in(const std::string& folder,
                                        std::map<std::string, std::vector<std::string>>& listed)
{
    auto [it, fresh] = listed.try_emplace(folder);
    if (!fresh)
        return it->second;
    std::error_code failure;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, failure);
    for (; !failure && entries != std::filesystem::directory_iterator();
         entries.increment(failure)) {
        const std::string name = entries->path().filename().string();
        if (name.empty() || name[0] == '.' || name_extension(name) != "cue")
            continue;
        it->second.push_back(folder + name);
        // A folder of many cue sheets is searched no further.
        if (it->second.size() >= 256)
            break;
    }
    std::sort(it->second.begin(), it->second.end());
    return it->second;
}

struct FoundCue {
    std::string path;                         // the cue's path, "embedded" for a CUESHEET block
    std::variant<CueSheet, CueFailure> sheet;  // unused for an embedded one
};

// The cue sheet beside `path`, by the names rippers give them.
std::optional<FoundCue> cue_beside(const std::string& path,
                                   std::map<std::string, std::vector<std::string>>& listed)
{
    const std::string folder = folder_of(path);
    const std::string file = file_of(path);
    // The folder's cues are listed once: a folder without any, as most are,
    // costs its files no look at all.
    const std::vector<std::string>& cues = cues_in(folder, listed);
    if (cues.empty())
        return std::nullopt;
    const bool all_listed = cues.size() < 256;
    for (const std::string& name : {without_extension(file) + ".cue", file + ".cue"}) {
        const std::string cue = folder + name;
        const bool there = all_listed ? std::binary_search(cues.begin(), cues.end(), cue)
                                      : regular_file(cue);
        if (!there)
            continue;
        const std::optional<std::string> bytes = read_bounded(cue, max_cue_bytes);
        if (!bytes)
            return FoundCue{cue, CueFailure{"cannot be read"}};
        return FoundCue{cue, parse_cue_sheet(*bytes)};
    }
    // Another cue of the folder that names this file: only a readable one
    // counts, since a cue that cannot be read names nothing.
    for (const std::string& cue : cues) {
        const std::optional<std::string> bytes = read_bounded(cue, max_cue_bytes);
        if (!bytes)
            continue;
        auto sheet = parse_cue_sheet(*bytes);
        const auto* parsed = std::get_if<CueSheet>(&sheet);
        if (parsed == nullptr)
            continue;
        for (const std::string& named : parsed->files) {
            const std::size_t slash = named.find_last_of("/\\");
            if ((slash == std::string::npos ? named : named.substr(slash + 1)) == file)
                return FoundCue{cue, std::move(sheet)};
        }
    }
    return std::nullopt;
}

std::uint64_t read_be(const unsigned char* bytes, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

// The image's sample rate and length: from STREAMINFO for FLAC, else from
// what FFmpeg says on opening it.
std::optional<std::pair<std::uint32_t, std::uint64_t>> image_length(
    const std::string& path, const std::optional<FlacHeader>& flac)
{
    if (flac && flac->sample_rate > 0 && flac->total_frames > 0)
        return std::pair{flac->sample_rate, flac->total_frames};
    auto opened = open_decoded(path);
    const auto* input = std::get_if<OpenedInput>(&opened);
    if (input == nullptr || !input->info.lossless)
        return std::nullopt;
    return std::pair{input->info.sample_rate, decode_report(*input->input).frames_expected};
}

std::string two_digits(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

// The entries of one image: its own, then its tracks'.
std::vector<ScanInput> image_entries(const ScanInput& image, const std::string& cue,
                                     const std::vector<ImageSpan>& spans,
                                     const std::string& note)
{
    // The trace search's excerpts over the whole image, as its check would
    // have them, shared among its tracks by length, one at least.
    std::uint64_t frames = 0;
    for (const ImageSpan& span : spans)
        frames += span.length;
    const double excerpts = static_cast<double>(std::clamp<std::uint64_t>(
        frames / traces_frames_per_excerpt_share, 2, traces_max_excerpts));
    std::vector<ScanInput> entries;
    entries.reserve(spans.size() + 1);
    ScanInput own = image;
    own.album = image.path;
    own.image_tracks = static_cast<int>(spans.size());
    own.cue_note = note;
    entries.push_back(own);
    for (const ImageSpan& span : spans) {
        ScanInput track = image;
        track.album = image.path;
        track.image_track = ImageTrack{cue, span.number, span.title, span.performer, span.start,
                                       span.length};
        track.own_name = escaped_path(two_digits(span.number) +
                                  (span.title.empty() ? std::string() : " - " + span.title));
        track.trace_excerpts = static_cast<std::uint32_t>(std::max(
            1.0, std::round(excerpts * static_cast<double>(span.length) /
                            static_cast<double>(std::max<std::uint64_t>(frames, 1)))));
        // Pictures are laid out by this: one per track beside the image's.
        set_relative(track, input_relative(image) + " - " + two_digits(span.number));
        entries.push_back(std::move(track));
    }
    return entries;
}

}  // namespace

bool is_image_extension(const std::string& extension)
{
    for (std::string_view e : image_extensions)
        if (extension == e)
            return true;
    return false;
}

std::optional<FlacHeader> read_flac_header(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char magic[4];
    if (!in.read(reinterpret_cast<char*>(magic), 4) || std::string_view(
            reinterpret_cast<const char*>(magic), 4) != "fLaC")
        return std::nullopt;
    FlacHeader header;
    // A FLAC file has a handful of blocks; a long run of them is no FLAC header.
    for (int block = 0; block < 1024; ++block) {
        unsigned char head[4];
        if (!in.read(reinterpret_cast<char*>(head), 4))
            return std::nullopt;
        const bool last = (head[0] & 0x80) != 0;
        const int type = head[0] & 0x7F;
        const std::uint64_t length = read_be(head + 1, 3);
        if (type == 0 && length >= 18) {
            unsigned char info[18];
            if (!in.read(reinterpret_cast<char*>(info), 18))
                return std::nullopt;
            header.sample_rate = static_cast<std::uint32_t>(read_be(info + 10, 3) >> 4);
            header.total_frames = read_be(info + 13, 5) & 0xFFFFFFFFFull;
            in.seekg(static_cast<std::streamoff>(length - 18), std::ios::cur);
        } else if (type == 5 && !header.cuesheet) {
            std::string body(length, '\0');
            if (!in.read(body.data(), static_cast<std::streamsize>(length)))
                return std::nullopt;
            header.cuesheet = std::move(body);
        } else {
            in.seekg(static_cast<std::streamoff>(length), std::ios::cur);
        }
        if (!in)
            return std::nullopt;
        if (last)
            break;
    }
    return header;
}

bool silent_hidden_track(const TrackRecord& record)
{
    return record.image_track && record.image_track->number == 0 && record.content &&
           (record.content->silent || record.content->seconds <= 0.0);
}

void expand_album_images(std::vector<ScanInput>& inputs)
{
    std::map<std::string, std::vector<std::string>> listed;
    // The images found, each with the entries that take its place; the
    // list is rebuilt only when there are any, so a collection without
    // images is never held twice.
    std::vector<std::pair<std::size_t, std::vector<ScanInput>>> images;
    for (std::size_t at = 0; at < inputs.size(); ++at) {
        ScanInput& input = inputs[at];
        const std::string extension = name_extension(input.path);
        if (input.stream || !input.error.empty() || !input.regular ||
            !is_image_extension(extension))
            continue;
        const std::optional<FlacHeader> flac =
            extension == "flac" ? read_flac_header(input.path) : std::nullopt;
        std::optional<FoundCue> found = cue_beside(input.path, listed);
        if (!found && flac && flac->cuesheet)
            found = FoundCue{"embedded", CueFailure{}};
        if (!found)
            continue;
        const bool embedded = found->path == "embedded";
        const std::string cue_words =
            embedded ? std::string("the CUESHEET block") : "cue sheet " + escaped_path(found->path);
        auto whole = [&](const std::string& why) {
            input.cue_note = cue_words + ": " + why + "; the image is checked whole";
        };
        if (const auto* failure = std::get_if<CueFailure>(&found->sheet); failure && !embedded) {
            whole(failure->reason);
            continue;
        }
        const auto length = image_length(input.path, flac);
        if (!length || length->first == 0 || length->second == 0) {
            whole("the image's length is unknown");
            continue;
        }
        auto spans = embedded ? flac_cuesheet_spans(*flac->cuesheet, length->second, length->first)
                              : image_spans(std::get<CueSheet>(found->sheet), file_of(input.path),
                                            length->second, length->first);
        if (const auto* failure = std::get_if<CueFailure>(&spans)) {
            whole(failure->reason);
            continue;
        }
        const auto& list = std::get<std::vector<ImageSpan>>(spans);
        const std::size_t numbered = list.size() - (list.front().number == 0 ? 1 : 0);
        // One track in this file: a track of its own, not an image.
        if (numbered < 2)
            continue;
        const std::string note =
            embedded ? std::string()
                     : std::get<CueSheet>(found->sheet).encoding_note;
        images.emplace_back(at, image_entries(input, embedded ? "embedded" : found->path, list,
                                              note));
    }
    if (images.empty())
        return;
    // Laid out in place from the back: each image gives way to its entries.
    std::size_t size = inputs.size();
    for (const auto& image : images)
        size += image.second.size() - 1;
    std::size_t read = inputs.size();
    inputs.resize(size);
    std::size_t write = size;
    for (auto image = images.rbegin(); image != images.rend(); ++image) {
        while (read > image->first + 1)
            inputs[--write] = std::move(inputs[--read]);
        --read;  // the image itself
        for (auto entry = image->second.rbegin(); entry != image->second.rend(); ++entry)
            inputs[--write] = std::move(*entry);
    }
}

}  // namespace tonarium
