// Which files a scan checks and in which order: the folder search, and the
// lists --files-from reads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "scan/input_list.h"
#include "scan/scan_paths.h"
#include "support/wav_writer.h"
#include "too_deep_folders.h"

namespace tonarium {
namespace {

using test::TempDir;

TEST(ScanPathList, SplitsOnNulWhenThereIsOneAndOnLinesOtherwise)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string list;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"lines", "a.flac\nb/c.flac\n", {"a.flac", "b/c.flac"}},
        {"no newline at the end", "a.flac\nb.flac", {"a.flac", "b.flac"}},
        {"carriage returns before newlines", "a.flac\r\nb.flac\r\n", {"a.flac", "b.flac"}},
        {"empty lines", "\n\na.flac\n\n", {"a.flac"}},
        {"spaces belong to the name", " a .flac\n", {" a .flac"}},
        {"NUL separated, newlines inside names",
         "a\nb.flac\0c\r.flac\0"s,
         {"a\nb.flac", "c\r.flac"}},
        {"NUL separated without the last NUL", "a.flac\0b.flac"s, {"a.flac", "b.flac"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(split_path_list(c.list), c.paths) << c.name;
}

std::vector<std::string> paths_of(const std::vector<ScanInput>& inputs)
{
    std::vector<std::string> paths;
    for (const ScanInput& input : inputs)
        paths.push_back(input.path + " | " + input.album + " | " + input_name(input));
    return paths;
}

TEST(ScanFolderSearch, FilesBeforeSubfoldersInByteOrderAudioOnly)
{
    TempDir dir;
    const std::string root = dir.file("lib");
    namespace fs = std::filesystem;
    for (const char* folder : {"lib/Z", "lib/a b", "lib/a", "lib/.git", "lib/a/deeper"})
        fs::create_directories(dir.file(folder));
    for (const char* file :
         {"lib/b.flac", "lib/B.wav", "lib/a.FLAC", "lib/notes.txt", "lib/cover.jpg",
          "lib/.hidden.flac", "lib/._b.flac", "lib/noext", "lib/Z/01.ape", "lib/a b/01.wv",
          "lib/a/02.m4a", "lib/a/10.mp3", "lib/a/deeper/x.aiff", "lib/.git/x.flac"})
        test::write_file(dir.file(file), {0});
    fs::create_directory_symlink(dir.file("lib/a"), dir.file("lib/loop"));
    fs::create_symlink(dir.file("lib/b.flac"), dir.file("lib/c.flac"));

    std::vector<ScanInput> inputs;
    std::vector<InputError> errors;
    add_scan_path(root + "/", inputs, errors);
    add_scan_path(dir.file("lib/notes.txt"), inputs, errors);  // named: checked whatever it is
    add_scan_path("relative.wav", inputs, errors);
    const std::vector<std::string> expected{
        root + "/B.wav | " + root + " | B",
        root + "/a.FLAC | " + root + " | a",
        root + "/b.flac | " + root + " | b",
        root + "/c.flac | " + root + " | c",  // a link to a file is followed
        root + "/Z/01.ape | " + root + "/Z | 01",
        root + "/a/02.m4a | " + root + "/a | 02",
        root + "/a/10.mp3 | " + root + "/a | 10",
        root + "/a/deeper/x.aiff | " + root + "/a/deeper | x",
        root + "/a b/01.wv | " + root + "/a b | 01",
        root + "/notes.txt | " + root + " | notes",
        "relative.wav | . | relative",
    };
    EXPECT_EQ(paths_of(inputs), expected);
    EXPECT_TRUE(errors.empty());
}

TEST(ScanFolderSearch, AFolderThatCannotBeReadIsAnInputErrorNotATrack)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    TempDir dir;
    std::filesystem::create_directories(dir.file("lib/locked"));
    test::write_file(dir.file("lib/01.flac"), {0});
    std::filesystem::permissions(dir.file("lib/locked"), std::filesystem::perms::none);
    std::vector<ScanInput> inputs;
    std::vector<InputError> errors;
    add_scan_path(dir.file("lib"), inputs, errors);
    std::filesystem::permissions(dir.file("lib/locked"), std::filesystem::perms::owner_all);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].path, dir.file("lib/01.flac"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].path, dir.file("lib/locked"));
    EXPECT_EQ(errors[0].reason, "cannot read the folder: Permission denied");
}

TEST(ScanFolderSearch, AFolderWhosePathIsTooLongIsAnInputError)
{
    TempDir dir;
    test::write_file(dir.file("01.flac"), {0});
    const test::TooDeepFolders deep(dir.path);
    ASSERT_TRUE(deep.made());
    std::vector<ScanInput> inputs;
    std::vector<InputError> errors;
    add_scan_path(dir.path, inputs, errors);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].path, dir.file("01.flac"));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_GT(errors[0].path.size(), 4096u);
    EXPECT_EQ(errors[0].reason, "cannot read the folder: File name too long");
}

TEST(ScanFolderSearch, LinksThatLeadNowhereAreListedInTheirPlaceWithTheReason)
{
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir.file("lib/sub"));
    for (const char* file : {"lib/a.flac", "lib/sub/z.flac"})
        test::write_file(dir.file(file), {0});
    fs::create_symlink(dir.file("lib/gone.flac"), dir.file("lib/b.flac"));  // dangling
    fs::create_symlink("c.flac", dir.file("lib/c.flac"));                   // itself
    fs::create_symlink("e.wav", dir.file("lib/d.wav"));                     // d -> e -> d
    fs::create_symlink("d.wav", dir.file("lib/e.wav"));
    fs::create_symlink("a.flac/x", dir.file("lib/f.flac"));  // through a file
    fs::create_symlink("gone", dir.file("lib/notes.txt"));   // not an audio name
    fs::create_symlink("gone", dir.file("lib/.hidden.flac"));

    std::vector<ScanInput> inputs;
    std::vector<InputError> errors;
    add_scan_path(dir.file("lib"), inputs, errors);
    const std::string lib = dir.file("lib");
    const std::vector<std::string> expected{
        lib + "/a.flac: ",
        lib + "/b.flac: dangling symbolic link",
        lib + "/c.flac: symbolic link loop",
        lib + "/d.wav: symbolic link loop",
        lib + "/e.wav: symbolic link loop",
        lib + "/f.flac: dangling symbolic link",
        lib + "/sub/z.flac: ",
    };
    std::vector<std::string> listed;
    for (const ScanInput& input : inputs) {
        listed.push_back(input.path + ": " + input.error);
        EXPECT_EQ(input.album, album_folder_of(input.path)) << input.path;
    }
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(errors.empty());
}

TEST(ScanInputs, AFileIsCheckedOnceHoweverOftenAndHoweverItIsNamed)
{
    TempDir dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir.file("lib/A"));
    for (const char* file : {"lib/A/1.flac", "lib/A/2.flac", "lib/b.flac"})
        test::write_file(dir.file(file), {0});
    fs::create_hard_link(dir.file("lib/A/1.flac"), dir.file("lib/hard.flac"));
    fs::create_symlink(dir.file("lib/A/2.flac"), dir.file("lib/soft.flac"));
    const std::string lib = dir.file("lib");
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> kept;
        std::size_t repeated;
    };
    const std::vector<Case> cases{
        {"one file in two spellings",
         {lib + "/b.flac", lib + "/./b.flac", lib + "/A/../b.flac"},
         {lib + "/b.flac"},
         2},
        {"a folder, then one inside it: the first order stays",
         {lib + "/A", lib},
         {lib + "/A/1.flac", lib + "/A/2.flac", lib + "/b.flac"},
         4},
        {"a hard link and a symbolic link are the file they name",
         {lib + "/hard.flac", lib + "/soft.flac", lib + "/A"},
         {lib + "/hard.flac", lib + "/soft.flac"},
         2},
        {"files that do not exist: the same only when written the same",
         {lib + "/none.flac", lib + "/none.flac", lib + "/./none.flac"},
         {lib + "/none.flac", lib + "/./none.flac"},
         1},
    };
    for (const Case& c : cases) {
        std::vector<ScanInput> inputs;
        std::vector<InputError> errors;
        for (const std::string& path : c.paths)
            add_scan_path(path, inputs, errors);
        EXPECT_EQ(drop_repeated_files(inputs), c.repeated) << c.name;
        std::vector<std::string> kept;
        for (const ScanInput& input : inputs)
            kept.push_back(input.path);
        EXPECT_EQ(kept, c.kept) << c.name;
    }
}

TEST(ScanInputs, CollectingDropsRepeatsAcrossTheCommandLineAndTheList)
{
    TempDir dir;
    test::write_file(dir.file("a.wav"), {0});
    test::write_file(dir.file("list"), {});
    {
        std::FILE* list = std::fopen(dir.file("list").c_str(), "wb");
        ASSERT_NE(list, nullptr);
        std::fputs((dir.file("a.wav") + "\n" + dir.path + "/./a.wav\n").c_str(), list);
        std::fclose(list);
    }
    auto collected = collect_inputs({dir.file("a.wav")}, dir.file("list"));
    ASSERT_TRUE(collected);
    const CollectedInputs& inputs = *collected;
    ASSERT_EQ(inputs.inputs.size(), 1u);
    EXPECT_EQ(inputs.inputs[0].path, dir.file("a.wav"));
    EXPECT_EQ(inputs.repeated, 2u);
}

}  // namespace
// The entry's members kept small must still behave as the values they stand
// for: a record's optional image track compared with an entry's is equal only
// when both are unset or both hold the same span, whichever side is written
// first; copies do not share what they hold; and a name or relative path left
// to be derived from the path reads as one set in full.
TEST(ScanInputs, CompactMembersBehaveAsTheValuesTheyStandFor)
{
    const ImageTrack span{
        .cue = "a.cue", .number = 3, .title = "T", .performer = "P", .start = 10, .length = 5};
    ScanInput input;
    std::optional<ImageTrack> kept;
    EXPECT_TRUE(kept == input.image_track && input.image_track == kept);
    kept = span;
    EXPECT_TRUE(kept != input.image_track && input.image_track != kept);
    input.image_track = span;
    EXPECT_TRUE(kept == input.image_track && !(input.image_track != kept));
    kept->number = 4;
    EXPECT_TRUE(kept != input.image_track);

    ScanInput copy = input;
    copy.image_track->title = "U";
    copy.error = "broken";
    EXPECT_EQ(input.image_track->title, "T");
    EXPECT_TRUE(input.error.empty());
    copy.error = "";
    EXPECT_TRUE(copy.error.empty());

    TempDir dir;
    std::filesystem::create_directories(dir.file("m/CD 2"));
    test::write_file(dir.file("m/CD 2/01 - Song.flac"), {});
    std::vector<ScanInput> inputs;
    std::vector<InputError> errors;
    add_scan_path(dir.file("m"), inputs, errors);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(input_name(inputs[0]), "01 - Song");
    EXPECT_EQ(input_relative(inputs[0]), "CD 2/01 - Song.flac");
    EXPECT_EQ(inputs[0].album, dir.file("m/CD 2"));
    set_relative(inputs[0], "elsewhere - 01");
    EXPECT_EQ(input_relative(inputs[0]), "elsewhere - 01");
    inputs[0].own_name = "2-01 - Song";
    EXPECT_EQ(input_name(inputs[0]), "2-01 - Song");
}

}  // namespace tonarium
