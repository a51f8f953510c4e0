// The path rules every record, picture and sheet is named by: a record shows
// the path as it was written, so the rules must not tidy it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
    EXPECT_FALSE(make_parent_folder(dir.file("a/b/c/picture.png")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("a/b/c")));
    EXPECT_FALSE(make_parent_folder(dir.file("a/b/c/again.png"))) << "an existing folder is fine";
    EXPECT_FALSE(make_parent_folder("picture.png")) << "no folder to make";

    std::ofstream(dir.file("file")) << "not a folder";
    const auto failure = make_parent_folder(dir.file("file/sub/picture.png"));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->rfind("cannot make the folder " + dir.file("file/sub") + ": ", 0), 0u)
        << *failure;
}

}  // namespace
}  // namespace tonarium
