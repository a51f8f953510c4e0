// The command-line scan on arbitrary arguments: the input is split at NUL
// bytes into argv[1..]. The scan must end in the usage text or in a run with
// a detect mode of 0 to 40, exactly one of the two track sources, and every
// argument that does not start with '-' in the track list, in order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/command_line.h"

namespace {

void check(bool holds)
{
    if (!holds)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> args{"tonarium"};
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    args.push_back(current);

    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);

    tonarium::Options options;
    const auto outcome =
        tonarium::parse_command_line(static_cast<int>(args.size()), argv.data(), options);
    if (outcome == tonarium::ParseOutcome::show_usage)
        return 0;

    check(options.detect_mode >= 0 && options.detect_mode <= 40);
    check(options.read_from_stdin == options.tracks.empty());
    std::vector<std::string> names;
    for (std::size_t i = 1; i < args.size(); ++i)
        if (args[i].empty() || args[i][0] != '-')
            names.push_back(args[i]);
    check(names == options.tracks);
    return 0;
}
