#include "driver/command_line.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tonarium {

namespace {

constexpr long max_detect_mode = 40;

// The text after "-m" read as a decimal number: leading blanks and a sign
// accepted, reading stops at the first non-digit, no digits give 0.
// Returns false when the value is outside 0..40.
bool read_detect_mode(const char* text, int& detect_mode)
{
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    if (errno == ERANGE || value < 0 || value > max_detect_mode)
        return false;
    detect_mode = static_cast<int>(value);
    return true;
}

}  // namespace

void append_track(Options& options, const char* name)
{
    options.tracks.emplace_back(name);
}

ParseOutcome parse_command_line(int argc, const char* const* argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            append_track(options, arg);
            continue;
        }
        switch (arg[1]) {
        case '-':
            options.read_from_stdin = true;
            break;
        case 'd':
            options.summary = true;
            break;
        case 'v':
            options.verbose = true;
            break;
        case 'm':
            if (arg[2] != '\0' && !read_detect_mode(arg + 2, options.detect_mode))
                return ParseOutcome::show_usage;
            break;
        default:
            return ParseOutcome::show_usage;
        }
    }
    if (options.read_from_stdin)
        return options.tracks.empty() ? ParseOutcome::run : ParseOutcome::show_usage;
    return options.tracks.empty() ? ParseOutcome::show_usage : ParseOutcome::run;
}

}  // namespace tonarium
