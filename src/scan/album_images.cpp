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

// What a folder holds that cue sheets speak of: its .cue files and its
// audio files, listed once per folder, each in byte order.
struct FolderListing {
    std::vector<std::string> cues;   // paths
    std::vector<std::string> audio;  // names
    bool complete = true;            // false once a list stopped at its bound
};

// The cue sheets read during one expansion: each folder listed once and
// each sheet read and parsed once, however many files ask for it.
struct CueShelf {
    std::map<std::string, FolderListing> folders;
    std::map<std::string, Result<CueSheet>> sheets;
};

// A folder of many cue sheets or files is searched no further.
constexpr std::size_t max_listed = 256;
constexpr std::size_t max_listed_audio = 4096;

const FolderListing& listing_of(const std::string& folder, CueShelf& shelf)
{
    auto [it, fresh] = shelf.folders.try_emplace(folder);
    if (!fresh)
        return it->second;
    FolderListing& listing = it->second;
    std::error_code failure;
    std::filesystem::directory_iterator entries(folder.empty() ? "." : folder, failure);
    for (; !failure && entries != std::filesystem::directory_iterator();
         entries.increment(failure)) {
        const std::string name = entries->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        const std::string extension = name_extension(name);
        if (extension == "cue" && listing.cues.size() < max_listed)
            listing.cues.push_back(folder + name);
        else if (extension == "cue")
            listing.complete = false;
        else if (is_audio_extension(extension) && listing.audio.size() < max_listed_audio)
            listing.audio.push_back(name);
        else if (is_audio_extension(extension))
            listing.complete = false;
    }
    // The audio names matter only beside a cue sheet.
    if (listing.cues.empty())
        listing.audio.clear();
    std::sort(listing.cues.begin(), listing.cues.end());
    std::sort(listing.audio.begin(), listing.audio.end());
    return listing;
}

const Result<CueSheet>& sheet_of(const std::string& cue, CueShelf& shelf)
{
    auto [it, fresh] = shelf.sheets.try_emplace(cue, failure("cannot be read", FailureKind::io));
    if (fresh)
        if (const std::optional<std::string> bytes = read_bounded(cue, max_cue_bytes))
            it->second = parse_cue_sheet(*bytes);
    return it->second;
}

struct FoundCue {
    std::string path;        // the cue's path, "embedded" for a CUESHEET block
    Result<CueSheet> sheet;  // unused for an embedded one
};

// The last part of a FILE line's name, written on any system.
std::string named_file(const std::string& named)
{
    const std::size_t slash = named.find_last_of("/\\");
    return slash == std::string::npos ? named : named.substr(slash + 1);
}

// The cue sheet beside `path`, by the names rippers give them.
std::optional<FoundCue> cue_beside(const std::string& path, CueShelf& shelf)
{
    const std::string folder = folder_of(path);
    const std::string file = file_of(path);
    // The folder's cues are listed once: a folder without any, as most are,
    // costs its files no look at all.
    const FolderListing& listing = listing_of(folder, shelf);
    const std::vector<std::string>& cues = listing.cues;
    if (cues.empty())
        return std::nullopt;
    for (const std::string& name : {without_extension(file) + ".cue", file + ".cue"}) {
        const std::string cue = folder + name;
        const bool there = listing.complete ? std::binary_search(cues.begin(), cues.end(), cue)
                                            : regular_file(cue);
        if (there)
            return FoundCue{cue, sheet_of(cue, shelf)};
    }
    // Another cue of the folder that names this file: only a readable one
    // counts, since a cue that cannot be read names nothing.
    for (const std::string& cue : cues) {
        const auto& sheet = sheet_of(cue, shelf);
        if (!sheet)
            continue;
        for (const std::string& named : sheet->files)
            if (named_file(named) == file)
                return FoundCue{cue, sheet};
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
    if (!opened || !opened->info.lossless)
        return std::nullopt;
    return std::pair{opened->info.sample_rate, decode_report(*opened->input).frames_expected};
}

std::string two_digits(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

// The entries of one image: its own, then its tracks'.
std::vector<ScanInput> image_entries(const ScanInput& image, const std::string& cue,
                                     const std::vector<ImageSpan>& spans, const std::string& note)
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
    own.image_tracks = static_cast<std::int16_t>(spans.size());
    // A hidden track too long to be told in 32 bits is always a track.
    if (spans.front().number == 0 && spans.front().length <= UINT32_MAX)
        own.hidden_frames = static_cast<std::uint32_t>(spans.front().length);
    own.cue_note = note;
    entries.push_back(own);
    for (const ImageSpan& span : spans) {
        ScanInput track = image;
        track.album = image.path;
        track.image_track =
            ImageTrack{cue, span.number, span.title, span.performer, span.start, span.length};
        track.own_name = escaped_path(two_digits(span.number) +
                                      (span.title.empty() ? std::string() : " - " + span.title));
        track.trace_excerpts = static_cast<std::uint32_t>(
            std::max(1.0, std::round(excerpts * static_cast<double>(span.length) /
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
    if (!in.read(reinterpret_cast<char*>(magic), 4) ||
        std::string_view(reinterpret_cast<const char*>(magic), 4) != "fLaC")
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

void place_whole_file_track(TrackRecord& record, const ScanInput& input)
{
    record.image_track = input.image_track.optional();
    if (!input.image_track || !whole_file_track(*input.image_track))
        return;
    if (record.source && record.source->sample_rate > 0 && record.source->seconds > 0.0)
        record.image_track->length = static_cast<std::uint64_t>(
            std::llround(record.source->seconds * record.source->sample_rate));
}

bool keepable_without_cues(const ScanInput& input)
{
    if (input.stream || name_extension(input.path) != "flac")
        return true;
    const std::optional<FlacHeader> header = read_flac_header(input.path);
    return !header || !header->cuesheet;
}

bool silent_hidden_track(const TrackRecord& record)
{
    return record.image_track && record.image_track->number == 0 && record.content &&
           (record.content->silent || record.content->seconds <= 0.0);
}

namespace {

// The entries that take an image's place when it has a usable cue: its
// own and its tracks'; none when it is no image (no cue, or one track in
// it). A cue that cannot be used leaves a note on `input`. `named` is the
// image's name on the cue's FILE line, when a cue of several files gave it.
std::optional<std::vector<ScanInput>> image_expansion(ScanInput& input,
                                                      std::optional<FoundCue> found,
                                                      const std::string& named = {},
                                                      const CheckedPlain& checked = {})
{
    // A file the store knows as no image, with no cue beside it now, is
    // still none: its header is not read again.
    if (!found && checked && checked(input))
        return std::nullopt;
    const std::optional<FlacHeader> flac =
        name_extension(input.path) == "flac" ? read_flac_header(input.path) : std::nullopt;
    if (!found && flac && flac->cuesheet)
        found = FoundCue{"embedded", Failure{}};
    if (!found)
        return std::nullopt;
    const bool embedded = found->path == "embedded";
    const std::string cue_words =
        embedded ? std::string("the CUESHEET block") : "cue sheet " + escaped_path(found->path);
    auto whole = [&](const std::string& why) {
        input.cue_note = cue_words + ": " + why + "; the image is checked whole";
        return std::nullopt;
    };
    if (!found->sheet && !embedded)
        return whole(found->sheet.error().reason);
    const auto length = image_length(input.path, flac);
    if (!length || length->first == 0 || length->second == 0)
        return whole("the image's length is unknown");
    auto spans = embedded ? flac_cuesheet_spans(*flac->cuesheet, length->second, length->first)
                          : image_spans(*found->sheet, named.empty() ? file_of(input.path) : named,
                                        length->second, length->first);
    if (!spans)
        return whole(spans.error().reason);
    const std::vector<ImageSpan>& list = *spans;
    const std::size_t numbered = list.size() - (list.front().number == 0 ? 1 : 0);
    // One track in this file: a track of its own, not an image.
    if (numbered < 2)
        return std::nullopt;
    const std::string note = embedded ? std::string() : found->sheet->encoding_note;
    return image_entries(input, found->path, list, note);
}

std::string lower_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// The folder's audio file a cue's FILE line names: that name, else the
// same name under another extension (a rip converted from WAV to FLAC keeps
// its old cue), a lossless one first, in any case of letters. Empty when
// the folder holds none.
std::string file_named(const std::string& named, const FolderListing& listing)
{
    const std::string file = named_file(named);
    if (std::binary_search(listing.audio.begin(), listing.audio.end(), file))
        return file;
    const std::string stem = lower_ascii(without_extension(file));
    std::string found;
    for (const std::string& name : listing.audio) {
        if (lower_ascii(without_extension(name)) != stem)
            continue;
        if (is_image_extension(name_extension(name)))
            return name;
        if (found.empty())
            found = name;
    }
    return found;
}

// The entries of a run of one folder's inputs, by name.
using FolderRun = std::map<std::string, std::size_t>;

// A file a cue of several files names: where it is in the scan's inputs
// (or nowhere), and its tracks on the sheet.
struct NamedFile {
    std::string named;  // as the FILE line writes it
    std::string name;   // the folder's file it is, or empty when missing
    std::optional<std::size_t> at;
    std::vector<const CueTrack*> tracks;
};

std::vector<NamedFile> files_of_sheet(const CueSheet& sheet, const FolderListing& listing,
                                      const FolderRun& run)
{
    std::vector<NamedFile> files;
    for (const std::string& named : sheet.files) {
        NamedFile file{named, file_named(named, listing), std::nullopt, {}};
        for (const CueTrack& track : sheet.tracks)
            if (track.file == named)
                file.tracks.push_back(&track);
        // A FILE line without an audio track (a data track, a lone pregap)
        // gives the album nothing.
        if (file.tracks.empty())
            continue;
        if (const auto it = run.find(file.name); !file.name.empty() && it != run.end())
            file.at = it->second;
        files.push_back(std::move(file));
    }
    return files;
}

// A file that is one track of the album its cue sheet lists: the whole file,
// numbered, titled and placed by the cue. Its length is the file's, known
// once it is read.
void name_cue_track(ScanInput& input, const std::string& cue, const CueSheet& sheet,
                    const CueTrack& track)
{
    const std::string& performer = track.performer.empty() ? sheet.performer : track.performer;
    input.image_track = ImageTrack{cue, track.number, track.title, performer, 0, 0};
    if (!track.title.empty())
        input.own_name = escaped_path(two_digits(track.number) + " - " + track.title);
}

// A file the cue names that the folder does not hold: a record that says so,
// in the track's place.
ScanInput missing_track(const std::string& folder, const SharedText& album, const std::string& cue,
                        const CueSheet& sheet, const NamedFile& file)
{
    ScanInput missing;
    missing.path = folder + named_file(file.named);
    missing.album = album;
    set_relative(missing, named_file(file.named));
    name_cue_track(missing, cue, sheet, *file.tracks.front());
    missing.error = "no such file: cue sheet " + escaped_path(cue) + " names it for track " +
                    two_digits(file.tracks.front()->number);
    return missing;
}

// The album a cue sheet of several FILE lines lists, as entries in its
// order, in place of the files of `run` it names (each marked in
// `claimed`); nothing when none of them is in the run, or one already
// belongs to another cue's album.
std::optional<std::vector<ScanInput>> cue_album(std::vector<ScanInput>& inputs,
                                                const std::string& cue, const CueSheet& sheet,
                                                const FolderListing& listing, const FolderRun& run,
                                                const SharedText& album,
                                                std::vector<std::size_t>& claimed)
{
    const std::vector<NamedFile> files = files_of_sheet(sheet, listing, run);
    bool any = false;
    bool all_here = listing.complete;
    for (const NamedFile& file : files) {
        if (file.at && std::find(claimed.begin(), claimed.end(), *file.at) != claimed.end())
            return std::nullopt;
        any = any || file.at.has_value();
        // A file that is there but not being checked: the scan was given
        // part of the album, and what it was not given is none of its business.
        all_here = all_here && (file.at || file.name.empty());
    }
    if (!any)
        return std::nullopt;
    const std::string folder = folder_of(cue);
    std::vector<ScanInput> entries;
    for (const NamedFile& file : files) {
        if (!file.at) {
            if (all_here && file.name.empty())
                entries.push_back(missing_track(folder, album, cue, sheet, file));
            continue;
        }
        // Two FILE lines may name one file (a.wav and a.flac beside a.flac).
        if (std::find(claimed.begin(), claimed.end(), *file.at) != claimed.end())
            continue;
        claimed.push_back(*file.at);
        ScanInput& input = inputs[*file.at];
        if (file.tracks.size() > 1) {
            if (auto image = image_expansion(input, FoundCue{cue, sheet}, file.named)) {
                for (ScanInput& entry : *image)
                    entries.push_back(std::move(entry));
                continue;
            }
        } else {
            name_cue_track(input, cue, sheet, *file.tracks.front());
        }
        entries.push_back(std::move(input));
    }
    return entries;
}

bool may_be_listed(const ScanInput& input)
{
    return !input.stream && input.error.empty() && input.regular;
}

// The albums the folders' cue sheets of several FILE lines list: each in
// place of the first of its files in the scan, its other files' places
// emptied. A run is the scan's entries of one folder, one after another.
void claim_cue_albums(std::vector<ScanInput>& inputs, CueShelf& shelf,
                      std::map<std::size_t, std::vector<ScanInput>>& edits)
{
    for (std::size_t first = 0; first < inputs.size();) {
        const std::string folder = folder_of(inputs[first].path);
        std::size_t end = first;
        FolderRun run;
        bool lossless = false;
        for (; end < inputs.size() && folder_of(inputs[end].path) == folder; ++end) {
            if (!may_be_listed(inputs[end]))
                continue;
            run.emplace(file_of(inputs[end].path), end);
            lossless = lossless || is_image_extension(name_extension(inputs[end].path));
        }
        // Only folders of lossless files are looked at, as for images: a
        // folder of lossy files alone costs no listing.
        static const FolderListing nothing;
        const FolderListing& listing = lossless ? listing_of(folder, shelf) : nothing;
        const SharedText album = inputs[first].album;
        std::vector<std::size_t> claimed;
        for (const std::string& cue : listing.cues) {
            const Result<CueSheet>& sheet = sheet_of(cue, shelf);
            if (!sheet || sheet->files.size() < 2)
                continue;
            const std::size_t before = claimed.size();
            auto entries = cue_album(inputs, cue, *sheet, listing, run, album, claimed);
            if (!entries)
                continue;
            const std::size_t place = *std::min_element(
                claimed.begin() + static_cast<std::ptrdiff_t>(before), claimed.end());
            for (std::size_t i = before; i < claimed.size(); ++i)
                edits[claimed[i]];
            edits[place] = std::move(*entries);
        }
        first = end;
    }
}

// Each edited entry gives way to its replacement (none, one or several),
// in place: the list is never held twice.
void apply_edits(std::vector<ScanInput>& inputs,
                 std::map<std::size_t, std::vector<ScanInput>>& edits)
{
    // First the entries that go, closing the list up from the front, ...
    std::vector<std::pair<std::size_t, std::vector<ScanInput>*>> grown;
    std::size_t write = 0;
    auto edit = edits.begin();
    for (std::size_t read = 0; read < inputs.size(); ++read) {
        const bool edited = edit != edits.end() && edit->first == read;
        if (edited && edit->second.empty()) {
            ++edit;
            continue;
        }
        if (edited)
            grown.emplace_back(write, &(edit++)->second);
        if (write != read)
            inputs[write] = std::move(inputs[read]);
        ++write;
    }
    inputs.resize(write);
    // ... then each of the others, from the back, by its entries.
    std::size_t size = inputs.size();
    for (const auto& g : grown)
        size += g.second->size() - 1;
    std::size_t read = inputs.size();
    inputs.resize(size);
    write = size;
    for (auto g = grown.rbegin(); g != grown.rend(); ++g) {
        while (read > g->first + 1)
            inputs[--write] = std::move(inputs[--read]);
        --read;  // the entry replaced
        for (auto entry = g->second->rbegin(); entry != g->second->rend(); ++entry)
            inputs[--write] = std::move(*entry);
    }
}

}  // namespace

void expand_album_images(std::vector<ScanInput>& inputs, const CheckedPlain& checked)
{
    CueShelf shelf;
    // The edits are few beside the list: a collection without cue sheets
    // costs one listing per folder and a look at each FLAC's header.
    std::map<std::size_t, std::vector<ScanInput>> edits;
    claim_cue_albums(inputs, shelf, edits);
    for (std::size_t at = 0; at < inputs.size(); ++at) {
        ScanInput& input = inputs[at];
        if (edits.count(at) > 0 || !may_be_listed(input) ||
            !is_image_extension(name_extension(input.path)))
            continue;
        if (auto entries = image_expansion(input, cue_beside(input.path, shelf), {}, checked))
            edits[at] = std::move(*entries);
    }
    if (!edits.empty())
        apply_edits(inputs, edits);
}

}  // namespace tonarium
