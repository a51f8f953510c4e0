// The path rules every record, picture and sheet is named by: a record shows
// the path as it was written, so the rules must not tidy it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "scan/scan_paths.h"
#include "support/wav_writer.h"

namespace tonarium {
namespace {

TEST(ScanPaths, AFileIsTakenApartAsWritten)
{
    struct Case {
        const char* path;
        const char* album;  // album_folder_of
        const char* name;   // file_name_of
        const char* stem;   // stem_of(file_name_of)
    };
    const Case cases[] = {
        {"Album/04 - Song.flac", "Album", "04 - Song.flac", "04 - Song"},
        {"04.flac", ".", "04.flac", "04"},
        {"/04.flac", "/", "04.flac", "04"},
        {"a//04.flac", "a/", "04.flac", "04"},  // the doubled slash stays in the album
        {"./x.tar.gz", ".", "x.tar.gz", "x.tar"},
        {"a/.flac", "a", ".flac", ".flac"},  // a leading dot is no extension
        {"a/x.", "a", "x.", "x"},
        {"a/..", "a", "..", "."},
        {"a/b/", "a/b", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(album_folder_of(c.path), c.album);
        EXPECT_EQ(file_name_of(c.path), c.name);
        EXPECT_EQ(stem_of(file_name_of(c.path)), c.stem);
    }
}

TEST(ScanPaths, JoinsWithOneSlashAndKeepsWhatWasGiven)
{
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
        {"Music", "01.flac", "Music/01.flac"},
        {"Music/", "01.flac", "Music/01.flac"},
        {"/", "01.flac", "/01.flac"},
        {"", "01.flac", "01.flac"},
        {"pics", "", "pics/"},
        {"a//", "b", "a//b"},
        {"./Music", "Disc 1", "./Music/Disc 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(join_path(c.folder, c.name), c.joined) << c.folder << " + " << c.name;

    EXPECT_EQ(parent_of("Disc 1/01.flac"), "Disc 1");
    EXPECT_EQ(parent_of("01.flac"), "");
    EXPECT_EQ(without_trailing_slashes("Music///"), "Music");
    EXPECT_EQ(without_trailing_slashes("/"), "/");
}

TEST(ScanPaths, MakesTheFoldersOfAFileOrSaysWhyNot)
{
    test::TempDir dir;
    EXPECT_TRUE(make_parent_folder(dir.file("a/b/c/picture.png")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
    EXPECT_TRUE(make_parent_folder(dir.file("a/b/c/again.png"))) << "an existing folder is fine";
    EXPECT_TRUE(make_parent_folder("picture.png")) << "no folder to make";

    std::ofstream(dir.file("file")) << "not a folder";
    const auto failure = make_parent_folder(dir.file("file/sub/picture.png"));
    ASSERT_FALSE(failure);
    EXPECT_EQ(
        failure.error().reason.rfind("cannot make the folder " + dir.file("file/sub") + ": ", 0),
        0u)
        << failure.error().reason;
}

TEST(ScanPaths, AnOutputFolderIsMadeOrTheReasonGiven)
{
    test::TempDir dir;
    EXPECT_TRUE(make_output_folder(dir.file("pics/deeper")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("pics/deeper")));
    EXPECT_TRUE(make_output_folder(dir.file("pics"))) << "an existing folder is fine";

    std::ofstream(dir.file("file")) << "not a folder";
    for (const std::string& folder : {dir.file("file"), dir.file("file/sub")}) {
        const auto failure = make_output_folder(folder);
        ASSERT_FALSE(failure) << folder;
        EXPECT_EQ(failure.error().reason.rfind("cannot make the folder " + folder + ": ", 0), 0u)
            << failure.error().reason;
    }

    // A results file: its folder must be there; the file itself is left to opening.
    const std::pair<std::string, std::optional<std::string>> files[] = {
        {dir.file("scan.jsonl"), std::nullopt},
        {"scan.jsonl", std::nullopt},
        {"/dev/stdout", std::nullopt},
        {dir.file("none/scan.jsonl"), "No such file or directory"},
        {dir.file("file/scan.jsonl"), "Not a directory"},
    };
    for (const auto& [file, missing] : files) {
        const auto there = missing_folder_of(file);
        EXPECT_EQ(there ? std::nullopt : std::optional(there.error().reason), missing) << file;
    }
}

// The documented way back from an escaped path: "\\" is a backslash and
// "\xNN" the byte NN; nothing else is escaped.
std::string unescaped(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            bytes += text[i];
        } else if (text.at(i + 1) == '\\') {
            bytes += '\\';
            ++i;
        } else {
            EXPECT_EQ(text.at(i + 1), 'x') << text;
            bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
            i += 3;
        }
    }
    return bytes;
}

TEST(ScanPaths, EscapesWhatIsNotPrintableUtf8AndOnlyThat)
{
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"Album/01 - Song.flac", "Album/01 - Song.flac"},
        {"Bj\xC3\xB6rk/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x8E\xB5.flac",
         "Bj\xC3\xB6rk/\xE6\x97\xA5\xE6\x9C\xAC/\xF0\x9F\x8E\xB5.flac"},  // valid UTF-8 stays
        {"a\xff b\xe9.wav", "a\\xFF b\\xE9.wav"},                         // Latin-1 bytes
        {"back\\slash\\xFF.wav", "back\\\\slash\\\\xFF.wav"},             // a literal backslash
        {"new\nline\ttab\rcr.wav", "new\\x0Aline\\x09tab\\x0Dcr.wav"},
        {"\x1b[31mred\x7f.wav", "\\x1B[31mred\\x7F.wav"},  // ESC, DEL
        {"nul\0.wav"s, "nul\\x00.wav"},
        {"c1 \xC2\x9B \xC2\xA0.wav", "c1 \\xC2\\x9B \xC2\xA0.wav"},  // CSI escaped, NBSP kept
        {"\xC0\xAF", "\\xC0\\xAF"},                                  // overlong '/'
        {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},                         // overlong, 3 bytes
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                         // a UTF-16 surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},                // beyond U+10FFFF
        {"cut \xE6\x97", "cut \\xE6\\x97"},                          // a sequence cut short
        {"\xE6\x97x", "\\xE6\\x97x"},
        {"", ""},
    };
    for (const auto& [path, written] : cases) {
        EXPECT_EQ(escaped_path(path), written) << written;
        EXPECT_EQ(unescaped(escaped_path(path)), path) << written;
    }
}

// Each character as UTF-8.
std::string utf8(char32_t point)
{
    std::string out;
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
    return out;
}

TEST(ScanPaths, EscapesTheBidirectionalControlsAndKeepsTheirNeighbours)
{
    // U+202E would show "calf\u202Egnp.flac" with its end reversed; the
    // letters of right-to-left scripts and the joiners are text and stay.
    const char32_t escaped[] = {0x061C, 0x200E, 0x200F, 0x202A, 0x202B, 0x202C,
                                0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069};
    const char32_t kept[] = {0x061B, 0x0627, 0x05D0, 0x200C, 0x200D, 0x2028,
                             0x2029, 0x202F, 0x2065, 0x206A, 0x00A0, 0xFEFF};
    for (const char32_t point : escaped) {
        const std::string path = std::string("a").append(utf8(point)).append("b.flac");
        std::string written = "a";
        for (const char c : utf8(point)) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "\\x%02X", static_cast<unsigned char>(c));
            written += byte;
        }
        EXPECT_EQ(escaped_path(path), written + "b.flac") << static_cast<unsigned>(point);
        EXPECT_EQ(unescaped(escaped_path(path)), path);
    }
    for (const char32_t point : kept) {
        const std::string path = std::string("a").append(utf8(point)).append("b.flac");
        EXPECT_EQ(escaped_path(path), path) << static_cast<unsigned>(point);
    }
}

TEST(ScanPaths, EveryByteStringComesBackFromItsEscapedForm)
{
    // Random byte strings weighted towards the bytes that matter: UTF-8 lead
    // and continuation bytes, control characters and the backslash.
    const char alphabet[] = {'a',    '\\',   'x',    '\n',   '\x1b', '\0',   '\x7f',
                             '\xc2', '\x80', '\x9f', '\xe6', '\x97', '\xa5', '\xf0',
                             '\xff', '\xed', '\xbf', '\xe2', '\xae'};
    std::uint32_t state = 12345;
    for (int trial = 0; trial < 20000; ++trial) {
        std::string path;
        const int length = static_cast<int>(state % 9);
        for (int i = 0; i < length; ++i) {
            state = state * 1664525u + 1013904223u;
            path += alphabet[(state >> 16) % sizeof alphabet];
        }
        state = state * 1664525u + 1013904223u;
        const std::string written = escaped_path(path);
        ASSERT_EQ(unescaped(written), path) << written;
        for (const char c : written) {
            const auto byte = static_cast<unsigned char>(c);
            ASSERT_TRUE(byte >= 0x20 && byte != 0x7f) << written << ": a control byte is left";
        }
    }
}

}  // namespace
}  // namespace tonarium
