// Reports that cannot be written must not end in a status that says they were.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/wav_writer.h"

namespace tonarium::test {
namespace {

TEST(OutputErrors, UnwritableStandardOutputEndsWithStatusOne)
{
    TempDir dir;
    const std::string track = dir.file("track.wav");
    write_file(track, make_wav(WavLayout{}, white_noise(2, 44100, 8000.0)));
    const std::string err = dir.file("stderr");
    struct Case {
        const char* name;
        std::string redirect;
        std::string args;
    };
    const Case cases[] = {
        {"full device", ">/dev/full", track},
        {"closed standard output", ">&-", track},
        {"usage text to a full device", ">/dev/full", "-h"},
    };
    for (const Case& c : cases) {
        const std::string command = std::string("'") + TONARIUM_EXECUTABLE + "' " + c.args + " " +
                                    c.redirect + " 2>'" + err + "'";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), 1) << c.name;
        const Bytes said = read_file(err);
        const std::string text(said.begin(), said.end());
        EXPECT_TRUE(text.ends_with("error:\tcan't write\tstandard output\n"))
            << c.name << ": " << text;
    }
}

}  // namespace
}  // namespace tonarium::test
