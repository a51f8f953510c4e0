/*
 * Cuts one long audio image into tracks, from the text of a cue sheet or from the body of a FLAC
 * CUESHEET block. A text sheet is decoded to UTF-8 and read line by line into a Reading, the state
 * the line readers share, and the first line that makes no sense ends the parse with a failure.
 * image_spans then turns the sheet's CD frames into samples, while flac_cuesheet_spans reads
 * sample offsets directly. Both hand their Marks to spans_of, which checks the order and returns
 * spans that follow one another without gaps from sample 0 to the image's end.
 */
#include "scan/cue_sheet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tonarium {

namespace {

// Failures made here are all of the kind bad_input: the sheet or what is known of the image is at
// fault, not the reading of a file.
Failure failed(std::string reason)
{
    return failure(std::move(reason), FailureKind::bad_input);
}

std::string two_digits(int number)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", number);
    return text;
}

// The code's size picks one to four bytes, six bits in each continuation byte: 0xE9 becomes C3 A9.
// Surrogates are not looked for, so from_utf16 has to replace them first.
void append_utf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 with its byte order mark already taken off; a lone surrogate
// becomes U+FFFD.
std::string from_utf16(std::string_view bytes, bool big_endian)
{
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](std::size_t at) -> std::uint32_t {
        const std::uint32_t a = static_cast<unsigned char>(bytes[at]);
        const std::uint32_t b = static_cast<unsigned char>(bytes[at + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    // Stops before an odd last byte, since unit() reads two bytes without a check of its own.
    for (std::size_t at = 0; at + 1 < bytes.size(); at += 2) {
        std::uint32_t code = unit(at);
        // A high and a low surrogate make one code: D83D DE00 is 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. When the second unit is no low surrogate only the first is replaced, and the
        // second is read again on its own.
        if (code >= 0xD800 && code < 0xDC00 && at + 3 < bytes.size()) {
            const std::uint32_t low = unit(at + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                at += 2;
            } else {
                code = 0xFFFD;
            }
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
        }
        append_utf8(out, code);
    }
    return out;
}

bool valid_utf8(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        std::size_t extra = 0;
        // The lead byte tells how many bytes follow. 80 to C1 and F5 upwards begin no valid
        // sequence and are refused.
        if (lead >= 0xC2 && lead < 0xE0)
            extra = 1;
        else if (lead >= 0xE0 && lead < 0xF0)
            extra = 2;
        else if (lead >= 0xF0 && lead < 0xF5)
            extra = 3;
        else if (lead >= 0x80)
            return false;
        // What is left counts the lead byte too, so a sequence cut off by the end of the text is
        // refused before the loop below reads past it.
        if (extra >= text.size() - at)
            return false;
        for (std::size_t i = 1; i <= extra; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
                return false;
        at += extra + 1;
    }
    return true;
}

std::string from_latin1(std::string_view bytes)
{
    // A Latin-1 byte is its own code point, so this cannot fail, and a byte grows to two at most.
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes)
        append_utf8(out, static_cast<unsigned char>(c));
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The sheet as UTF-8 text, and how it was read when it was not UTF-8.
std::string as_utf8(std::string_view bytes, std::string& note)
{
    // The mark has to go before the words are read, or it would stick to the first one and hide a
    // FILE or TITLE there.
    if (starts_with(bytes, "\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    else if (starts_with(bytes, "\xFF\xFE") || starts_with(bytes, "\xFE\xFF")) {
        note = "cue sheet read as UTF-16";
        return from_utf16(bytes.substr(2), bytes[0] == '\xFE');
    }
    if (valid_utf8(bytes))
        return std::string(bytes);
    note = "cue sheet is not UTF-8: read as Latin-1";
    return from_latin1(bytes);
}

// Line ends are not in the list because parse_cue_sheet has already cut the text at them.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

// The line's words: a quoted word runs to its closing quote (or the line's
// end), so titles keep their spaces.
std::vector<std::string_view> words_of(std::string_view line)
{
    // The words are views into the line and hold only as long as its text does; what outlives the
    // line is copied into a string.
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && is_space(line[at]))
            ++at;
        if (at == line.size())
            break;
        if (line[at] == '"') {
            const std::size_t close = line.find('"', at + 1);
            const std::size_t end = close == std::string_view::npos ? line.size() : close;
            // An empty pair of quotes still gives a word, an empty one, so the words after it keep
            // their positions.
            words.push_back(line.substr(at + 1, end - at - 1));
            // Without a closing quote this lands one past the line's size, which the loop's
            // condition takes as the end.
            at = end + 1;
        } else {
            std::size_t end = at;
            while (end < line.size() && !is_space(line[end]))
                ++end;
            words.push_back(line.substr(at, end - at));
            at = end;
        }
    }
    return words;
}

// Compares without regard to case, for ASCII letters only, so "file" and "File" are read as FILE.
bool same_word(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

// A whole number of at most `digits` digits.
std::optional<std::uint64_t> number_of(std::string_view word, std::size_t digits)
{
    // The limit on digits also keeps the sum below from overflowing, as the callers here ask for
    // four at most.
    if (word.empty() || word.size() > digits)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// "mm:ss:ff" in CD frames; minutes up to 9999.
std::optional<std::uint64_t> time_of(std::string_view word)
{
    const std::size_t first = word.find(':');
    // When there is no first colon the second takes the same "not found" value, so one test covers
    // both.
    const std::size_t second = first == std::string_view::npos ? first : word.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto minutes = number_of(word.substr(0, first), 4);
    const auto seconds = number_of(word.substr(first + 1, second - first - 1), 2);
    const auto frames = number_of(word.substr(second + 1), 2);
    // Minutes are not held below 60, as an image can run longer than an hour.
    if (!minutes || !seconds || !frames || *seconds >= 60 || *frames >= cue_frames_per_second)
        return std::nullopt;
    // With 75 frames a second, "01:02:03" is 62 * 75 + 3 = 4653.
    return (*minutes * 60 + *seconds) * cue_frames_per_second + *frames;
}

// The file name a FILE line gives: quoted, or every word but the last (the
// type) when it is not.
std::string file_name_of(std::string_view line, const std::vector<std::string_view>& words)
{
    if (words.size() < 2)
        return {};
    if (words.size() == 2 || line.find('"') != std::string_view::npos)
        return std::string(words[1]);
    // Both words point into the same line, so the text between their starts is the name with its
    // own spacing: FILE My Album.wav WAVE gives "My Album.wav" once the trailing space is off.
    const char* first = words[1].data();
    const char* last = words.back().data();
    std::string_view name(first, static_cast<std::size_t>(last - first));
    while (!name.empty() && is_space(name.back()))
        name.remove_suffix(1);
    return std::string(name);
}

// What has been read so far. The last entry of sheet.tracks is the current track only while
// in_track and audio are both true; the readers test both before they touch it.
struct Reading {
    CueSheet sheet;
    std::string file;  // the current FILE line's name
    bool have_file = false;
    bool in_track = false;
    bool audio = false;  // the current TRACK is an audio track
    // Counts data tracks as well, though they are not kept in the sheet.
    int last_number = 0;
    std::string index00_file;  // the FILE line the current track's INDEX 00 is under
};

// Called when the next TRACK line comes and once more at the end of the text, the two places where
// a track is known to be complete.
Status finish_track(const Reading& r)
{
    if (r.in_track && r.audio && r.sheet.tracks.back().index01 == UINT64_MAX)
        return failed("track " + two_digits(r.sheet.tracks.back().number) + " has no INDEX 01");
    return {};
}

using Words = std::vector<std::string_view>;

// Leaves the current track open, because a FILE line may stand between a track's INDEX 00 and its
// INDEX 01. A name seen before is not listed twice, as image_spans goes by the number of files.
Status read_file_line(Reading& r, std::string_view line, const Words& words)
{
    r.file = file_name_of(line, words);
    if (r.file.empty())
        return failed("a FILE line names no file");
    r.have_file = true;
    bool known = false;
    for (const std::string& f : r.sheet.files)
        known = known || f == r.file;
    if (!known)
        r.sheet.files.push_back(r.file);
    return {};
}

Status read_track_line(Reading& r, const Words& words)
{
    if (auto done = finish_track(r); !done)
        return done.error();
    const auto number = words.size() > 1 ? number_of(words[1], 3) : std::nullopt;
    if (!number || *number < 1 || *number > 99)
        return failed("a TRACK line without a track number from 1 to 99");
    const int n = static_cast<int>(*number);
    // Numbers must rise but may leave gaps, so a sheet can begin at track 5 or go from 3 to 7.
    if (n <= r.last_number)
        return failed("track " + two_digits(n) + " follows track " + two_digits(r.last_number));
    if (!r.have_file)
        return failed("track " + two_digits(n) + " comes before any FILE line");
    r.last_number = n;
    r.in_track = true;
    // A TRACK line that gives no type is taken as audio.
    r.audio = words.size() < 3 || same_word(words[2], "AUDIO");
    // A data track gets no entry. The audio flag makes the later lines skip it; otherwise its
    // titles and indexes would land on the audio track before it.
    if (!r.audio)
        return {};
    if (r.sheet.tracks.size() >= static_cast<std::size_t>(max_cue_tracks))
        return failed("more than 99 tracks");
    CueTrack track;
    track.number = n;
    track.file = r.file;
    // UINT64_MAX stands for "no INDEX 01 yet"; finish_track and the index readers test for it.
    track.index01 = UINT64_MAX;
    r.sheet.tracks.push_back(std::move(track));
    return {};
}

// INDEX 01 of the current track, at `time`.
Status read_index01(Reading& r, CueTrack& track, std::uint64_t time)
{
    if (track.index01 != UINT64_MAX)
        return failed("track " + two_digits(track.number) + " has two INDEX 01 lines");
    // A track is in the file of its INDEX 01. A pregap under the FILE line
    // before (a gap left at the end of the previous track's file) is that
    // file's: it is no part of this one.
    track.file = r.file;
    if (track.index00 && r.index00_file != r.file)
        track.index00.reset();
    // Comes after the reset above, since times in two different files cannot be compared. Equal
    // times pass and mean an empty pregap.
    if (track.index00 && *track.index00 > time)
        return failed("track " + two_digits(track.number) +
                      " has its INDEX 01 before its INDEX 00");
    track.index01 = time;
    return {};
}

Status read_index_line(Reading& r, const Words& words)
{
    if (!r.in_track)
        return failed("an INDEX line before any TRACK");
    if (!r.audio)
        return {};
    CueTrack& track = r.sheet.tracks.back();
    const auto number = words.size() > 1 ? number_of(words[1], 2) : std::nullopt;
    const auto time = words.size() > 2 ? time_of(words[2]) : std::nullopt;
    if (!number || !time)
        return failed("track " + two_digits(track.number) +
                      " has an INDEX line that is not "
                      "\"INDEX nn mm:ss:ff\"");
    if (*number == 0) {
        if (track.index01 != UINT64_MAX)
            return failed("track " + two_digits(track.number) +
                          " has its INDEX 00 after its INDEX 01");
        track.index00 = *time;
        r.index00_file = r.file;
    } else if (*number == 1) {
        return read_index01(r, track, *time);
    } else if (track.index01 == UINT64_MAX) {
        // Later indexes mark places inside a track and change nothing here.
        return failed("track " + two_digits(track.number) + " has INDEX " +
                      two_digits(static_cast<int>(*number)) + " before its INDEX 01");
    }
    return {};
}

Status read_line(Reading& r, std::string_view line)
{
    const Words words = words_of(line);
    if (words.empty())
        return {};
    const std::string_view key = words[0];
    if (same_word(key, "FILE"))
        return read_file_line(r, line, words);
    if (same_word(key, "TRACK"))
        return read_track_line(r, words);
    if (same_word(key, "INDEX"))
        return read_index_line(r, words);
    if (same_word(key, "TITLE") || same_word(key, "PERFORMER")) {
        const bool title = same_word(key, "TITLE");
        const std::string value = words.size() > 1 ? std::string(words[1]) : std::string();
        // Before the first TRACK line the text is the album's, afterwards the current track's. For
        // a data track it is dropped.
        if (!r.in_track)
            (title ? r.sheet.title : r.sheet.performer) = value;
        else if (r.audio)
            (title ? r.sheet.tracks.back().title : r.sheet.tracks.back().performer) = value;
        return {};
    }
    // REM, CATALOG, FLAGS, ISRC, PREGAP, POSTGAP, SONGWRITER and the like
    // change no track's place.
    return {};
}

// A track's place in the image, in samples: the form in which the text sheet and the FLAC block
// meet in spans_of.
struct Marks {
    int number = 0;
    std::string title;
    std::string performer;
    std::optional<std::uint64_t> index00;  // frames of the image
    std::uint64_t index01 = 0;
};

std::string time_text(std::uint64_t frames, std::uint32_t rate)
{
    const double seconds = rate > 0 ? static_cast<double>(frames) / rate : 0.0;
    char text[48];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

// Each span ends where the next begins. With track 1 at 0, track 2 with index 00 at 1000 and index
// 01 at 1200, and an image of 5000, track 1 gets 0 to 1000 and track 2 gets 1000 to 5000.
Result<std::vector<ImageSpan>> spans_of(const std::vector<Marks>& marks, std::uint64_t image_frames,
                                        std::uint32_t rate)
{
    if (marks.empty())
        return failed("the cue sheet gives no audio track for this image");
    if (image_frames == 0)
        return failed("the image's length is unknown");
    std::vector<ImageSpan> spans;
    spans.reserve(marks.size() + 1);
    // Audio before track 1 becomes a span with the number 0, so no sample of the image is left
    // out.
    if (marks.front().index01 > 0)
        spans.push_back(ImageSpan{0, {}, {}, 0, marks.front().index01});
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const Marks& m = marks[i];
        // A pregap belongs to the track it precedes, but track 1's is track 0.
        const std::uint64_t start = i > 0 && m.index00 ? *m.index00 : m.index01;
        if (start >= image_frames)
            return failed("track " + two_digits(m.number) + " starts at " + time_text(start, rate) +
                          ", at or past the image's end at " + time_text(image_frames, rate));
        // An equal start is refused too, so a span is never empty. The sum cannot overflow, as
        // earlier starts were found to be below image_frames.
        if (!spans.empty() && start < spans.back().start + 1)
            return failed("track " + two_digits(m.number) + " starts before track " +
                          two_digits(spans.back().number) + " does");
        if (!spans.empty())
            spans.back().length = start - spans.back().start;
        // The length runs to the image's end for now; the next track cuts it short, and the last
        // one keeps it.
        spans.push_back(ImageSpan{m.number, m.title, m.performer, start, image_frames - start});
    }
    return spans;
}

// The last part of a name written on any system.
std::string_view base_name(std::string_view path)
{
    // Both separators count, so a Windows path in the sheet and a Unix path to the image can still
    // end in the same name.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Reads a big-endian number of up to 8 bytes. The caller checks that they are there.
std::uint64_t read_be(std::string_view bytes, std::size_t at, std::size_t count)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < count; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

Result<CueSheet> parse_cue_sheet(std::string_view bytes)
{
    if (bytes.size() > max_cue_bytes)
        return failed("the cue sheet is larger than 1 MiB");
    Reading r;
    const std::string text = as_utf8(bytes, r.sheet.encoding_note);
    // UTF-16 without a byte order mark can pass as UTF-8 when its text is ASCII, but it then holds
    // NUL bytes and is refused here.
    if (text.find('\0') != std::string::npos)
        return failed("the cue sheet is not text");
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        if (auto done = read_line(r, std::string_view(text).substr(at, end - at)); !done)
            return done.error();
        // Steps over CR LF as one line end and over a lone CR or LF as well.
        at = end + (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n' ? 2 : 1);
    }
    // No TRACK line follows the last track, so its missing INDEX 01 can only be noticed here.
    if (auto done = finish_track(r); !done)
        return done.error();
    if (r.sheet.tracks.empty())
        return failed("the cue sheet holds no audio track");
    // The sheet is a member of a local, which a plain return would copy, hence the move.
    return std::move(r.sheet);
}

// Expects a sheet from parse_cue_sheet, where each track is known to have its INDEX 01; the marker
// for a missing one would be scaled like a time.
Result<std::vector<ImageSpan>> image_spans(const CueSheet& sheet, std::string_view image_file,
                                           std::uint64_t image_frames, std::uint32_t sample_rate)
{
    if (sample_rate == 0)
        return failed("the image's sample rate is unknown");
    std::vector<Marks> marks;
    for (const CueTrack& t : sheet.tracks) {
        // With a single FILE the name is not compared, so a renamed image still matches. With
        // several, only the tracks under this image's name are taken, and spans_of fails if there
        // are none.
        if (sheet.files.size() > 1 && base_name(t.file) != base_name(image_file))
            continue;
        // CD frames to samples: 588 a frame at 44.1 kHz. Times are below
        // 10000 minutes and rates below 2^32, so nothing overflows.
        auto samples = [&](std::uint64_t frames) {
            // Multiplying first keeps the result exact where it can be: 4653 frames at 44100 Hz
            // give 2735964 samples. Otherwise it rounds down, as 1 frame at 8000 Hz gives 106.
            return frames * sample_rate / cue_frames_per_second;
        };
        // A track without a performer of its own has the album's.
        Marks m{t.number, t.title, t.performer.empty() ? sheet.performer : t.performer,
                std::nullopt, samples(t.index01)};
        if (t.index00)
            m.index00 = samples(*t.index00);
        marks.push_back(std::move(m));
    }
    return spans_of(marks, image_frames, sample_rate);
}

// The body starts at the catalogue number, without the metadata block's header. Its offsets are
// samples already, so the sample rate serves only the times in error messages. The block holds no
// titles, so the spans have none.
Result<std::vector<ImageSpan>> flac_cuesheet_spans(std::string_view body,
                                                   std::uint64_t image_frames,
                                                   std::uint32_t sample_rate)
{
    // Catalogue number (128), lead-in (8), flags and reserved (1 + 258),
    // then the track count.
    constexpr std::size_t tracks_at = 128 + 8 + 259;
    if (body.size() < tracks_at + 1)
        return failed("the CUESHEET block is cut short");
    const std::size_t count = static_cast<unsigned char>(body[tracks_at]);
    std::size_t at = tracks_at + 1;
    std::vector<Marks> marks;
    for (std::size_t i = 0; i < count; ++i) {
        // Offset (8), number (1), ISRC (12), flags (1), reserved (13), index count (1).
        if (body.size() < at + 36)
            return failed("the CUESHEET block is cut short");
        const std::uint64_t offset = read_be(body, at, 8);
        const int number = static_cast<unsigned char>(body[at + 8]);
        // The top bit of the flags byte is clear for an audio track and set for any other.
        const bool audio = (static_cast<unsigned char>(body[at + 21]) & 0x80) == 0;
        const std::size_t indexes = static_cast<unsigned char>(body[at + 35]);
        at += 36;
        // Checked for all the track's index points at once, 12 bytes each, so the skip and the
        // loop below stay inside the body.
        if (body.size() < at + indexes * 12)
            return failed("the CUESHEET block is cut short");
        // The lead-out (170 on a CD, 255 otherwise) only marks the end.
        if (number == 170 || number == 255 || !audio) {
            at += indexes * 12;
            continue;
        }
        Marks m{number, {}, {}, std::nullopt, UINT64_MAX};
        for (std::size_t k = 0; k < indexes; ++k, at += 12) {
            // An index point counts from its track's offset: a track at 588000 with index 01 at
            // 1176 begins at sample 589176.
            const std::uint64_t place = read_be(body, at, 8);
            const int index = static_cast<unsigned char>(body[at + 8]);
            // With both at or below half the range the sum stays under UINT64_MAX, so it neither
            // wraps nor looks like a missing index 01.
            if (offset > UINT64_MAX / 2 || place > UINT64_MAX / 2)
                return failed("track " + two_digits(number) + " lies past any image's end");
            if (index == 0)
                m.index00 = offset + place;
            else if (index == 1)
                m.index01 = offset + place;
        }
        if (m.index01 == UINT64_MAX)
            return failed("track " + two_digits(number) + " has no index 01");
        if (m.index00 && *m.index00 > m.index01)
            return failed("track " + two_digits(number) + " has its index 00 after its index 01");
        // Compared with the last audio track kept, as data tracks and the lead-out never reach the
        // list.
        if (!marks.empty() && number <= marks.back().number)
            return failed("track " + two_digits(number) + " follows track " +
                          two_digits(marks.back().number));
        marks.push_back(std::move(m));
    }
    return spans_of(marks, image_frames, sample_rate);
}

}  // namespace tonarium
