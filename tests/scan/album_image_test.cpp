// Album images through the built scanner, as rippers leave them: one FLAC
// of four tracks whose third is an MP3 decode, with its cue sheet beside it
// under each name rippers give it, or inside it as a CUESHEET block. Every
// layout finds track 3 and names it by number and title in JSON, CSV, text
// and the album line, and flags no other track; a cue that cannot be used
// leaves a note and a whole check; --no-cue checks the image whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

constexpr std::uint64_t track_frames = 4 * 44100;

// Four tracks of four seconds each: noise, noise, noise through MP3 at 128
// kbit/s, noise. The image as WAV; each layout encodes it as it needs.
struct ImageSource {
    TempDir dir;
    std::string wav = dir.file("image.wav");

    ImageSource()
    {
        const std::string d = test::quoted(dir.path);
        shell("cd " + d +
              " && for i in 1 2 3 4; do sox -R -n -r 44100 -b 16 -c 2 t$i.wav synth 4 "
              "whitenoise vol 0.2; done"
              " && lame --quiet -b 128 t3.wav t3.mp3 && lame --quiet --decode t3.mp3 t3d.wav"
              " && sox t3d.wav -b 16 t3c.wav trim 0 4"
              " && sox t1.wav t2.wav t3c.wav t4.wav image.wav");
    }
};

// The cue a ripper writes, its FILE line naming `file`.
std::string cue_naming(const std::string& file)
{
    return "PERFORMER \"The Band\"\r\nTITLE \"The Album\"\r\nFILE \"" + file +
           "\" WAVE\r\n"
           "  TRACK 01 AUDIO\r\n    TITLE \"First\"\r\n    INDEX 01 00:00:00\r\n"
           "  TRACK 02 AUDIO\r\n    TITLE \"Second\"\r\n    INDEX 01 00:04:00\r\n"
           "  TRACK 03 AUDIO\r\n    TITLE \"Third\"\r\n    PERFORMER \"A Guest\"\r\n"
           "    INDEX 00 00:07:74\r\n    INDEX 01 00:08:00\r\n"
           "  TRACK 04 AUDIO\r\n    TITLE \"Fourth\"\r\n    INDEX 01 00:12:00\r\n";
}

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<json> image_scan_lines(const std::string& out)
{
    std::vector<json> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(json::parse(line));
    return lines;
}

struct Layout {
    std::string label;
    std::string cue_name;  // beside the image; empty for the embedded one
    std::string cue_file;  // what its FILE line names
    bool embedded = false;
};

TEST(AlbumImage, EachCueLayoutNamesTheTranscodedTrack)
{
    const ImageSource source;
    const std::vector<Layout> layouts{
        {"album.cue beside album.flac, naming the rip's old WAV", "album.cue", "album.wav"},
        {"album.flac.cue", "album.flac.cue", "album.flac"},
        {"a cue of another name whose FILE line names the image", "Band - Album.cue", "album.flac"},
        {"a CUESHEET block", "", "album.wav", true},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.label);
        const std::string album = source.dir.file(layout.label);
        std::filesystem::create_directory(album);
        const std::string image = album + "/album.flac";
        if (layout.embedded) {
            const std::string cue = source.dir.file("embedded.cue");
            write_text(cue, cue_naming(layout.cue_file));
            shell("flac -s -f --cuesheet=" + test::quoted(cue) + " -o " + test::quoted(image) +
                  " " + test::quoted(source.wav));
        } else {
            shell("flac -s -f -o " + test::quoted(image) + " " + test::quoted(source.wav));
            write_text(album + "/" + layout.cue_name, cue_naming(layout.cue_file));
        }

        const ScanToolRun run = run_scan_tool({"-q", "--no-store", "--format", "json", album});
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        const std::vector<json> lines = image_scan_lines(run.out);
        ASSERT_EQ(lines.size(), 7u) << run.out;  // the image, four tracks, album, summary
        const json& own = lines[0];
        EXPECT_EQ(own["image_tracks"], 4);
        EXPECT_EQ(own["assessment"], "undecided");
        EXPECT_EQ(own["reason"], "album image of 4 tracks, each checked on its own");
        EXPECT_EQ(own["md5"]["matches"], true);
        EXPECT_TRUE(own["image_track"].is_null());
        const std::vector<std::string> titles{"First", "Second", "Third", "Fourth"};
        for (int n = 1; n <= 4; ++n) {
            const json& t = lines[static_cast<std::size_t>(n)];
            SCOPED_TRACE(n);
            EXPECT_EQ(t["path"], image);
            EXPECT_EQ(t["album"], image);
            EXPECT_EQ(t["image_track"]["number"], n);
            EXPECT_EQ(t["assessment"], n == 3 ? "transcode" : "genuine") << t;
            EXPECT_TRUE(t["md5"].is_null()) << "the signature is the whole file's";
            if (layout.embedded) {
                EXPECT_EQ(t["image_track"]["title"], "") << "a CUESHEET block has no titles";
                EXPECT_EQ(t["image_track"]["cue"], "embedded");
            } else {
                EXPECT_EQ(t["image_track"]["title"], titles[static_cast<std::size_t>(n - 1)]);
                EXPECT_EQ(t["image_track"]["performer"], n == 3 ? "A Guest" : "The Band");
                EXPECT_EQ(t["image_track"]["cue"], album + "/" + layout.cue_name);
            }
        }
        // Track 3's pregap is its own: it starts one CD frame early.
        EXPECT_EQ(lines[3]["image_track"]["start"], 2 * track_frames - 588);
        EXPECT_EQ(lines[3]["image_track"]["length"], track_frames + 588);
        EXPECT_EQ(lines[2]["image_track"]["length"], track_frames - 588);
        EXPECT_EQ(lines[4]["image_track"]["length"], track_frames);
        EXPECT_EQ(lines[5]["type"], "album");
        EXPECT_EQ(lines[5]["tracks"], 4) << "the image's own record is no track of the album";

        // The text lines and the album line name track 3 as the cue does.
        const ScanToolRun text = run_scan_tool({"-q", "--no-store", album});
        const std::string three = layout.embedded ? "03" : "03 - Third";
        EXPECT_NE(
            text.out.find("\ntranscode  album.flac, track 03" +
                          std::string(layout.embedded ? "" : ": Third") + "  decoded from an MP3"),
            std::string::npos)
            << text.out;
        EXPECT_EQ(text.out.rfind("undecided  album.flac  an album image of 4 tracks, each checked "
                                 "on its own below\n",
                                 0),
                  0u)
            << text.out;
        EXPECT_NE(text.out.find("album " + image + ":"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("1 of 4 transcode: " + three + "; 3 genuine\n"), std::string::npos)
            << text.out;
        // The CSV columns once: the layouts give the same records.
        if (&layout != &layouts.front())
            continue;
        const ScanToolRun csv = run_scan_tool({"-q", "--no-store", "--format", "csv", album});
        EXPECT_NE(csv.out.find(",3,Third,A Guest," + std::to_string(2 * track_frames - 588) + "," +
                               std::to_string(track_frames + 588) + ",,false"),
                  std::string::npos)
            << csv.out;
    }
}

TEST(AlbumImage, ACueThatCannotBeUsedLeavesTheImageWholeWithANote)
{
    const ImageSource source;
    struct Broken {
        std::string label;
        std::string cue;
        std::string note;
    };
    const std::vector<Broken> cases{
        {"a track past the end",
         "FILE \"album.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
         "TRACK 02 AUDIO\nINDEX 01 01:00:00\n",
         "track 02 starts at 60.00 s, at or past the image's end at 16.00 s"},
        {"overlapping tracks",
         "FILE \"album.flac\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:05:00\n"
         "TRACK 02 AUDIO\nINDEX 01 00:02:00\n",
         "track 02 starts before track 01 does"},
        {"a track without INDEX 01", "FILE \"album.flac\" WAVE\nTRACK 01 AUDIO\nTITLE x\n",
         "track 01 has no INDEX 01"},
        {"not a cue sheet at all", std::string("\x89PNG\r\n\x1a\n\0\0", 10),
         "the cue sheet is not text"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string album = source.dir.file(c.label);
        std::filesystem::create_directory(album);
        const std::string image = album + "/album.flac";
        shell("flac -s -f -o " + test::quoted(image) + " " + test::quoted(source.wav));
        write_text(album + "/album.cue", c.cue);
        const ScanToolRun run = run_scan_tool({"-q", "--no-store", "--format", "json", album});
        const std::vector<json> lines = image_scan_lines(run.out);
        ASSERT_EQ(lines.size(), 3u) << run.out;
        EXPECT_TRUE(lines[0]["image_track"].is_null());
        EXPECT_TRUE(lines[0]["image_tracks"].is_null());
        EXPECT_EQ(lines[0]["notes"].back(),
                  "cue sheet " + album + "/album.cue: " + c.note + "; the image is checked whole");
        EXPECT_NE(lines[0]["assessment"], "error");
    }
    // --no-cue reads no cue: a good one beside the image changes nothing.
    const std::string album = source.dir.file("no-cue");
    std::filesystem::create_directory(album);
    shell("flac -s -f -o " + test::quoted(album + "/album.flac") + " " + test::quoted(source.wav));
    write_text(album + "/album.cue", cue_naming("album.flac"));
    const ScanToolRun run =
        run_scan_tool({"-q", "--no-store", "--no-cue", "--format", "json", album});
    const std::vector<json> lines = image_scan_lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;
    EXPECT_TRUE(lines[0]["image_tracks"].is_null());
    EXPECT_TRUE(lines[0]["notes"].empty()) << lines[0];
}

TEST(AlbumImage, AudioBeforeTrackOneIsTrackZeroWhenItHoldsSound)
{
    const ImageSource source;
    // The same cue with track 1 from one second in; one image as it is, and
    // with a second of digital silence put before it, as FLAC (whose
    // signature the image's own record checks over every frame) and as WAV
    // (whose own record reads only that second).
    std::string cue = cue_naming("album.flac");
    cue.replace(cue.find("INDEX 01 00:00:00"), 17, "INDEX 01 00:01:00");
    struct Image {
        std::string label;
        std::string pad;
        std::string extension;
    };
    const std::vector<Image> images{
        {"sound", "", "flac"}, {"silence", " pad 1 0", "flac"}, {"silent wav", " pad 1 0", "wav"}};
    for (const auto& [label, pad, extension] : images) {
        SCOPED_TRACE(label);
        const std::string album = source.dir.file(label);
        std::filesystem::create_directory(album);
        shell("sox " + test::quoted(source.wav) + " " +
              test::quoted(album + "/album." + extension) + pad);
        write_text(album + "/album.cue", cue);
        const std::string store = album + ".sqlite";
        const ScanToolRun run =
            run_scan_tool({"-m0", "-q", "--store", store, "--format", "json", album});
        const std::vector<json> lines = image_scan_lines(run.out);
        ASSERT_GE(lines.size(), 2u) << run.out;
        const json& first = lines[1];
        if (pad.empty()) {
            ASSERT_EQ(lines.size(), 8u) << run.out;
            EXPECT_EQ(first["image_track"]["number"], 0);
            EXPECT_EQ(first["image_track"]["start"], 0);
            EXPECT_EQ(first["image_track"]["length"], 44100);
            EXPECT_EQ(first["assessment"], "genuine");
            EXPECT_EQ(lines[6]["tracks"], 5);
        } else {
            ASSERT_EQ(lines.size(), 7u) << run.out;
            EXPECT_EQ(first["image_track"]["number"], 1) << "silence is no track";
            EXPECT_EQ(lines[5]["tracks"], 4);
        }
        EXPECT_EQ(lines[0]["image_tracks"], pad.empty() ? 5 : 4)
            << "the image's own record counts the tracks shown";
        EXPECT_EQ(lines[0]["reason"], std::string("album image of ") + (pad.empty() ? "5" : "4") +
                                          " tracks, each checked on its own");
        // Kept so: the next scan takes the image's record from the store.
        const ScanToolRun again =
            run_scan_tool({"-m0", "-q", "--store", store, "--format", "json", album});
        const std::vector<json> kept = image_scan_lines(again.out);
        ASSERT_EQ(kept.size(), lines.size()) << again.out;
        EXPECT_EQ(kept[0].value("cached", false), true) << kept[0];
        EXPECT_EQ(kept[0]["image_tracks"], lines[0]["image_tracks"]);
    }
}

TEST(AlbumImage, EachTrackAndALossyFileGetAPicture)
{
    const ImageSource source;
    const std::string album = source.dir.file("pictured");
    std::filesystem::create_directory(album);
    shell("flac -s -f -o " + test::quoted(album + "/album.flac") + " " + test::quoted(source.wav));
    write_text(album + "/album.cue", cue_naming("album.flac"));
    shell("cp " + test::quoted(source.dir.file("t3.mp3")) + " " + test::quoted(album + "/z.mp3"));
    const std::string pictures = source.dir.file("pictures");
    const ScanToolRun run =
        run_scan_tool({"-q", "--no-store", "--format", "json", "--spectrogram", pictures, album});
    const std::vector<json> lines = image_scan_lines(run.out);
    ASSERT_EQ(lines.size(), 9u) << run.out
                                << run.err;  // image, 4 tracks, album, mp3, album, summary
    EXPECT_TRUE(lines[0]["picture"].is_null()) << "the image's own record has no picture";
    for (int n = 1; n <= 4; ++n) {
        const std::string picture = pictures + "/album.flac - 0" + std::to_string(n) + ".png";
        EXPECT_EQ(lines[static_cast<std::size_t>(n)]["picture"], picture);
        EXPECT_TRUE(std::filesystem::is_regular_file(picture)) << picture;
    }
    EXPECT_EQ(lines[6]["assessment"], "lossy");
    // The folder's album shares the image's folder of pictures: a folder of
    // its own below it.
    EXPECT_EQ(lines[6]["picture"], pictures + "/pictured/z.mp3.png");
    EXPECT_TRUE(std::filesystem::is_regular_file(pictures + "/pictured/z.mp3.png"));
}

TEST(AlbumImage, TheStoreKeepsEachTrackWhileItsCueIsUnchanged)
{
    const ImageSource source;
    const std::string album = source.dir.file("stored");
    std::filesystem::create_directory(album);
    const std::string image = album + "/album.flac";
    shell("flac -s -f -o " + test::quoted(image) + " " + test::quoted(source.wav));
    write_text(album + "/album.cue", cue_naming("album.flac"));
    const std::string store = source.dir.file("results.sqlite");
    auto cached = [&] {
        const ScanToolRun run = run_scan_tool({"-q", "--store", store, "--format", "json", album});
        EXPECT_EQ(run.status, 1) << run.err;
        std::string marks;
        for (const json& line : image_scan_lines(run.out))
            if (line["type"] == "track")
                marks += line.contains("cached") ? 'c' : '-';
        return marks;
    };
    EXPECT_EQ(cached(), "-----");
    EXPECT_EQ(cached(), "ccccc");
    // Track 3 renamed: only its record is made again.
    std::string renamed = cue_naming("album.flac");
    renamed.replace(renamed.find("Third"), 5, "Drei");
    write_text(album + "/album.cue", renamed);
    EXPECT_EQ(cached(), "ccc-c");

    // The store's query knows each track by number and title.
    const ScanToolRun query =
        run_scan_tool({"query", "--store", store, "--assessment", "transcode"});
    EXPECT_EQ(query.status, 0) << query.err;
    // The legend's two lines, then the transcode's.
    const std::size_t legend_end = query.out.find('\n', query.out.find('\n') + 1);
    EXPECT_EQ(query.out.substr(legend_end + 1, 9), "transcode") << query.out;
    EXPECT_NE(query.out.find("transcode  album.flac, track 03: Drei  decoded from an MP3"),
              std::string::npos)
        << query.out;
    EXPECT_NE(query.out.find("transcode: 03 - Drei"), std::string::npos) << query.out;

    // A scan with --no-cue keeps no whole record of a FLAC file with a
    // CUESHEET block: the store's records of files checked whole spare a
    // later scan the look into their headers, and this one must be looked at.
    const std::string embedded = source.dir.file("embedded");
    std::filesystem::create_directory(embedded);
    write_text(source.dir.file("embedded.cue"), cue_naming("album.wav"));
    shell("flac -s -f --cuesheet=" + test::quoted(source.dir.file("embedded.cue")) + " -o " +
          test::quoted(embedded + "/album.flac") + " " + test::quoted(source.wav));
    const ScanToolRun whole =
        run_scan_tool({"-q", "--store", store, "--no-cue", "--format", "json", embedded});
    EXPECT_EQ(image_scan_lines(whole.out).size(), 3u) << whole.out;
    const ScanToolRun by_cue =
        run_scan_tool({"-q", "--store", store, "--format", "json", embedded});
    EXPECT_EQ(by_cue.status, 1) << by_cue.err;
    EXPECT_EQ(image_scan_lines(by_cue.out).size(), 7u) << by_cue.out;
}

// A rip kept as a file per track with one cue of several FILE lines, the
// commonest layout: the cue is the album's track list. Its files come in
// its order (not the folder's), numbered and titled by it, though they were
// converted from the WAV files it names; a pregap it puts at the end of the
// previous file stays there; a file it names that is gone is an error in
// its place; a file it does not name is checked as any other.
TEST(AlbumImage, ACueOfSeveralFilesIsItsFolderTrackList)
{
    const ImageSource source;
    const std::string album = source.dir.file("per track");
    std::filesystem::create_directory(album);
    const std::vector<std::pair<std::string, std::string>> files{
        {"t1.wav", "Zulu.flac"}, {"t2.wav", "Alpha.flac"}, {"t3c.wav", "Mike.flac"}};
    for (const auto& [wav, flac] : files)
        shell("flac -s -f -o " + test::quoted(album + "/" + flac) + " " +
              test::quoted(source.dir.file(wav)));
    shell("cp " + test::quoted(source.dir.file("t4.wav")) + " " +
          test::quoted(album + "/bonus.wav"));
    const std::string cue =
        "PERFORMER \"The Band\"\nTITLE \"The Album\"\n"
        "FILE \"Zulu.wav\" WAVE\n  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
        "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 00 00:03:00\n"
        "FILE \"Alpha.wav\" WAVE\n    INDEX 01 00:00:00\n"
        "FILE \"Mike.wav\" WAVE\n  TRACK 03 AUDIO\n    TITLE \"Third\"\n    INDEX 01 00:00:00\n"
        "FILE \"Gone.wav\" WAVE\n  TRACK 04 AUDIO\n    TITLE \"Fourth\"\n    INDEX 01 00:00:00\n";
    write_text(album + "/album.cue", cue);
    const std::string store = source.dir.file("per-track.sqlite");

    const ScanToolRun run = run_scan_tool({"-q", "--store", store, "--format", "json", album});
    EXPECT_EQ(run.status, 3) << "a transcode, and a file that is not there\n" << run.err;
    const std::vector<json> lines = image_scan_lines(run.out);
    ASSERT_EQ(lines.size(), 7u) << run.out;  // four tracks of the cue, bonus, album, summary
    const std::vector<std::string> paths{"Zulu.flac", "Alpha.flac", "Mike.flac", "Gone.wav"};
    const std::vector<std::string> titles{"First", "Second", "Third", "Fourth"};
    for (std::size_t n = 0; n < 4; ++n) {
        const json& t = lines[n];
        SCOPED_TRACE(n + 1);
        EXPECT_EQ(t["path"], album + "/" + paths[n]);
        EXPECT_EQ(t["album"], album);
        EXPECT_EQ(t["image_track"]["number"], n + 1);
        EXPECT_EQ(t["image_track"]["title"], titles[n]);
        EXPECT_EQ(t["image_track"]["performer"], "The Band");
        EXPECT_EQ(t["image_track"]["cue"], album + "/album.cue");
        EXPECT_EQ(t["image_track"]["start"], 0);
        EXPECT_EQ(t["image_track"]["length"], n < 3 ? track_frames : 0) << "each file whole";
        EXPECT_TRUE(t["image_tracks"].is_null());
        EXPECT_EQ(t["assessment"], n == 2 ? "transcode" : n == 3 ? "error" : "genuine") << t;
    }
    EXPECT_EQ(lines[3]["error"],
              "no such file: cue sheet " + album + "/album.cue names it for track 04");
    EXPECT_EQ(lines[4]["path"], album + "/bonus.wav");
    EXPECT_TRUE(lines[4]["image_track"].is_null());
    EXPECT_EQ(lines[5]["tracks"], 5);

    // The album line names the tracks as the cue does; the store gives the
    // files back unchanged under a retitled cue, with the cue's new words.
    std::string retitled = cue;
    retitled.replace(retitled.find("Third"), 5, "Drei");
    write_text(album + "/album.cue", retitled);
    const ScanToolRun again = run_scan_tool({"-q", "--store", store, album});
    EXPECT_EQ(again.status, 3) << again.err;
    EXPECT_NE(again.out.find("transcode  Mike.flac, track 03: Drei  decoded from an MP3"),
              std::string::npos)
        << again.out;
    EXPECT_NE(again.out.find("1 of 5 transcode: 03 - Drei; 1 error: 04 - Fourth;"),
              std::string::npos)
        << again.out;
    const ScanToolRun cached = run_scan_tool({"-q", "--store", store, "--format", "json", album});
    std::string marks;
    for (const json& line : image_scan_lines(cached.out))
        if (line["type"] == "track")
            marks += line.contains("cached") ? 'c' : '-';
    EXPECT_EQ(marks, "ccc-c") << "only the missing file is looked for again";

    // One file of the album given alone is its track, and the others are
    // none of this scan's business: nothing is said missing.
    const ScanToolRun one =
        run_scan_tool({"-q", "--no-store", "--format", "json", album + "/Mike.flac"});
    EXPECT_EQ(one.status, 1) << one.err;
    const std::vector<json> alone = image_scan_lines(one.out);
    ASSERT_EQ(alone.size(), 3u) << one.out;
    EXPECT_EQ(alone[0]["image_track"]["title"], "Drei");
}

}  // namespace
}  // namespace tonarium::test
