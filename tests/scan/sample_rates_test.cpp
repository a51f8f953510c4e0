// The findings at other sample rates and of other codecs, through the built
// scanner on files the test makes from three seconds of full-band noise: a
// CD track resampled to 48 kHz and a native 48 kHz one (genuine), a gently
// rolled-off master (genuine), an MP3 decoded and resampled to 48 kHz (a
// transcode naming both steps), an Opus decode at 48 kHz and resampled to
// 44.1 kHz, and one by opusdec, which dithers, an AC3 decode and an E-AC3
// one resampled to 44.1 kHz, a WMA decode (transcodes), and
// quiet MP3s at 320 made from 128 or 192 (doubted) or straight (not).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan_tool.h"
#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

using nlohmann::json;

struct RateCase {
    std::string label;
    std::string file;
    std::string command;  // {cd}: the 44.1 kHz noise, {hi}: 48 kHz noise, {dir}, {out}
    std::string assessment;
    std::string reason_start;  // the reason begins with this
    int status = 0;
};

std::string filled(std::string line, const TempDir& dir, const std::string& out)
{
    const std::vector<std::pair<std::string, std::string>> names{{"{cd}", dir.file("cd.wav")},
                                                                 {"{hi}", dir.file("hi.wav")},
                                                                 {"{dir}", dir.path},
                                                                 {"{out}", out}};
    for (const auto& [name, value] : names)
        for (std::size_t at; (at = line.find(name)) != std::string::npos;)
            line.replace(at, name.size(), quoted(value));
    return line;
}

TEST(ScanSampleRates, EachFindingAndNoFalseAlarm)
{
    TempDir dir;
    shell("sox -R -n -r 44100 -b 16 -c 2 " + quoted(dir.file("cd.wav")) +
          " synth 3 whitenoise vol 0.2");
    shell("sox -R -n -r 48000 -b 16 -c 2 " + quoted(dir.file("hi.wav")) +
          " synth 3 whitenoise vol 0.2");
    const std::string ff = "ffmpeg -nostdin -v error -y ";
    const std::vector<RateCase> cases{
        {"a CD track resampled to 48 kHz", "cd48.wav", "sox -R {cd} {out} rate -v 48000", "genuine",
         "a CD source resampled to 48 kHz, content to 21.", 0},
        {"a native 48 kHz track", "native48.wav", "cp {hi} {out}", "genuine",
         "content to 24.0 kHz, no codec trace", 0},
        {"a master through a 2nd-order low-pass at 12 kHz", "rolled.wav",
         "sox -R {cd} {out} lowpass -2 12000", "genuine", "content to ", 0},
        {"an MP3 decoded and resampled to 48 kHz", "mp3to48.wav",
         "lame --quiet -b 128 {cd} {dir}/a.mp3 && " + ff +
             "-i {dir}/a.mp3 -ar 48000 -c:a pcm_s16le {out}",
         "transcode", "mp3, medium bitrate, then resampled from 44.1 to 48 kHz, grid at 528", 1},
        {"an Opus decode", "opus.wav",
         "opusenc --quiet --serial 1 --bitrate 128 {hi} {dir}/a.opus && " + ff +
             "-i {dir}/a.opus -c:a pcm_s16le {out}",
         "transcode", "opus, grid at 228", 1},
        {"an Opus decode resampled to 44.1 kHz", "opus44.wav",
         ff + "-i {dir}/a.opus -ar 44100 -c:a pcm_s16le {out}", "transcode",
         "opus, then resampled from 48 to 44.1 kHz, grid at 228", 1},
        // opusdec dithers: noise fills the top, and no wall is left to see,
        // but the step at 20 kHz is.
        {"an Opus stream decoded by opusdec to 44.1 kHz", "opusdec44.wav",
         "opusenc --quiet --serial 2 --bitrate 128 {cd} {dir}/b.opus && opusdec --quiet --rate "
         "44100 {dir}/b.opus {out}",
         "transcode", "opus, then resampled from 48 to 44.1 kHz, grid at 228", 1},
        {"an AC3 decode", "ac3.wav",
         ff + "-i {hi} -c:a ac3 -b:a 192k {dir}/a.ac3 && " + ff +
             "-i {dir}/a.ac3 -c:a pcm_s16le {out}",
         "transcode", "ac3, grid at 0", 1},
        {"an E-AC3 decode resampled to 44.1 kHz", "eac3.wav",
         ff + "-i {hi} -c:a eac3 -b:a 192k {dir}/a.eac3 && " + ff +
             "-i {dir}/a.eac3 -ar 44100 -c:a pcm_s16le {out}",
         "transcode", "ac3, then resampled from 48 to 44.1 kHz, grid at 0", 1},
        {"a WMA decode", "wma.wav",
         ff + "-i {cd} -c:a wmav2 -b:a 192k {dir}/a.wma && " + ff +
             "-i {dir}/a.wma -c:a pcm_s16le {out}",
         "transcode", "wma, grid at 0", 1},
        {"a quiet MP3 at 320 made from one at 128", "fake320.mp3",
         "sox -R {cd} {dir}/quiet.wav lowpass -2 5000 vol 0.05 && lame --quiet -b 128 "
         "{dir}/quiet.wav {dir}/q128.mp3 && lame --quiet --decode {dir}/q128.mp3 {dir}/q128.wav "
         "&& lame --quiet -b 320 {dir}/q128.wav {out}",
         "lossy", "320 kbit/s mp3 whose content stops at 1", 0},
        // Its faint top fades into the meter's floor before the 192's edge:
        // where the band empties, after a step, tells.
        {"a quiet MP3 at 320 made from one at 192", "fake320from192.mp3",
         "sox -R {cd} {dir}/quiet3.wav lowpass -2 5000 vol 0.05 && lame --quiet -b 192 "
         "{dir}/quiet3.wav {dir}/q192.mp3 && lame --quiet --decode {dir}/q192.mp3 {dir}/q192.wav "
         "&& lame --quiet -b 320 {dir}/q192.wav {out}",
         "lossy", "320 kbit/s mp3 whose content stops at 18.", 0},
        {"a quiet MP3 at 320 made straight", "straight320.mp3",
         "sox -R {cd} {dir}/quiet2.wav lowpass -2 5000 vol 0.05 && lame --quiet -b 320 "
         "{dir}/quiet2.wav {out}",
         "lossy", "mp3", 0},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = dir.file(c.file);
        shell(filled(c.command, dir, out));
        const ScanToolRun run = run_scan_tool({"-q", "--format", "json", out});
        std::istringstream lines(run.out);
        std::string first;
        std::getline(lines, first);
        const json track = json::parse(first);
        EXPECT_EQ(track["assessment"], c.assessment) << track.dump();
        const std::string reason = track["reason"];
        EXPECT_EQ(reason.rfind(c.reason_start, 0), 0u) << reason;
        if (c.assessment == "lossy" && c.reason_start == "mp3") {
            EXPECT_EQ(reason, "mp3");
        }
        EXPECT_EQ(run.status, c.status) << run.err;
    }
}

}  // namespace
}  // namespace tonarium::test
