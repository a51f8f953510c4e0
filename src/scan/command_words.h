// The one way tonarium-scan's command lines (the scan, `query`, `report`) are
// read with CLI11: the words in order, --help and --version as text to show,
// any other refusal as a usage error naming the command. Included by the
// parsers alone: CLI11 is most of what they cost to compile.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "scan/command_line.h"

namespace tonarium {

// Parses `args` (without the program's or the command's name) into `app`'s options.
inline ParsedWords parse_words(CLI::App& app, const std::vector<std::string>& args,
                               const std::string& command)
{
    // CLI11 takes the words last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        return {ParseAction::show_text, app.help()};
    } catch (const CLI::CallForVersion& version) {
        return {ParseAction::show_text, std::string(version.what()) + "\n"};
    } catch (const CLI::ParseError& error) {
        return usage_error(command, error.what());
    }
    return {};
}

}  // namespace tonarium
