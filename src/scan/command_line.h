// What reading one of tonarium-scan's command lines (the scan, `query`,
// `report`) comes to, and how it is shown; scan/command_words.h reads them.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "record/exit_status.h"

namespace tonarium {

enum class ParseAction {
    run,          // the options are complete: run the command
    show_text,    // --help or --version: print `text` to standard output, status 0
    usage_error,  // print `text` to standard error, status exit_usage
};

struct ParsedWords {
    ParseAction action = ParseAction::run;
    std::string text;
};

// The usage error of `command` ("tonarium-scan query"), as every command says it.
inline ParsedWords usage_error(const std::string& command, const std::string& message)
{
    return {ParseAction::usage_error,
            command + ": " + message + "\nRun with --help for more information.\n"};
}

// Shows what a parse that is not to run says; the exit status then, nothing
// when the command is to run.
inline std::optional<int> shown_parse(const ParsedWords& parsed)
{
    switch (parsed.action) {
    case ParseAction::show_text:
        std::fputs(parsed.text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? exit_clean : exit_output_failed;
    case ParseAction::usage_error:
        std::fputs(parsed.text.c_str(), stderr);
        return exit_usage;
    case ParseAction::run:
        break;
    }
    return std::nullopt;
}

}  // namespace tonarium
