// Small readers of what the tool printed, shared by the robustness tests.
#pragma once

#include <cstddef>
#include <string>

namespace tonarium::test {

inline std::string processing_line(const std::string& name)
{
    return "------------------------------------------------------------\n"
           "Processing file:\t[" +
           name + "]\n";
}

inline std::size_t count_of(const std::string& text, const std::string& needle)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

// Verdict lines of tracks; the set conclusion is not counted.
inline std::size_t verdicts_in(const std::string& out)
{
    return count_of(out, "\nThis track looks like ") +
           count_of(out, "\nCould not qualify the source of this track.\n");
}

constexpr const char* header_unreadable = "error:\tcan\tt read wave\theader\n";
constexpr const char* format_unsupported = "error:\tfile format\tis not supported\n";
constexpr const char* read_failed = "error:\tcan't read from\tfile\n\n";

}  // namespace tonarium::test
