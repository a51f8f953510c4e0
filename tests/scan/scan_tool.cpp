#include "scan_tool.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "support/run_tool.h"

namespace tonarium::test {

ScanToolRun run_scan_tool(const std::vector<std::string>& args, const Terminals& terminals,
                          const std::vector<std::string>& environment,
                          const std::string& stdin_path)
{
    ChildPlan plan;
    plan.argv.emplace_back(TONARIUM_SCAN_EXECUTABLE);
    plan.argv.insert(plan.argv.end(), args.begin(), args.end());
    if (!stdin_path.empty()) {
        plan.input = Input::file;
        plan.input_path = stdin_path;
    }
    plan.out = terminals.out ? Output::terminal : Output::pipe;
    plan.err = terminals.err ? Output::terminal : Output::pipe;
    plan.terminal_columns = terminals.columns;
    plan.environment = environment;
    plan.unset = {"NO_COLOR"};
    return run_child(plan);
}

void shell(const std::string& command)
{
    const int status = std::system(command.c_str());
    if (status != 0)
        throw std::runtime_error("command failed: " + command);
}

std::string quoted(const std::string& path)
{
    std::string result = "'";
    for (const char c : path) {
        if (c == '\'')
            result += "'\\''";
        else
            result += c;
    }
    return result + "'";
}

ToolReport tonarium_report(const std::string& wav, int mode)
{
    const ToolRun run = run_tool({"-v", "-m" + std::to_string(mode), wav});
    if (run.status != 0)
        throw std::runtime_error("tonarium failed on " + wav + ": " + run.out);
    ToolReport report;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(": ");
        const bool measurement = line.rfind("Detected average", 0) == 0 ||
                                 line.rfind("Maximum probablis", 0) == 0 ||
                                 line.rfind("Coefficient of", 0) == 0 ||
                                 line.find("order smothness") != std::string::npos;
        if (measurement && colon != std::string::npos) {
            std::string value = line.substr(colon + 2);
            if (value.size() > 3 && value.compare(value.size() - 3, 3, " Hz") == 0)
                value.resize(value.size() - 3);
            report.measurements.push_back(value);
        } else if (std::sscanf(line.c_str(), "This track looks like MPEG with probability %d%%",
                               &report.percent) == 1) {
            report.verdict = "mpeg";
        } else if (std::sscanf(line.c_str(), "This track looks like CDDA with probability %d%%",
                               &report.percent) == 1) {
            report.verdict = "cdda";
        } else if (line == "Could not qualify the source of this track.") {
            report.verdict = "unknown";
        }
    }
    if (report.measurements.size() != 8 || report.verdict.empty())
        throw std::runtime_error("unexpected tonarium report for " + wav + ":\n" + run.out);
    return report;
}

std::pair<std::string, int> tonarium_set_conclusion(const std::vector<std::string>& wavs, int mode)
{
    std::vector<std::string> args{"-d", "-m" + std::to_string(mode)};
    args.insert(args.end(), wavs.begin(), wavs.end());
    const ToolRun run = run_tool(args);
    if (run.status != 0)
        throw std::runtime_error("tonarium -d failed: " + run.out);
    const std::size_t at = run.out.rfind("Final Conclusion:");
    if (at == std::string::npos)
        throw std::runtime_error("no set conclusion:\n" + run.out);
    const std::string tail = run.out.substr(at);
    int percent = -1;
    const std::size_t line = tail.find("These tracks looks like ");
    if (line != std::string::npos) {
        const char* text = tail.c_str() + line;
        if (std::sscanf(text, "These tracks looks like MPEGs with probability %d%%", &percent) == 1)
            return {"mpeg", percent};
        if (std::sscanf(text, "These tracks looks like CDDA with probability %d%%", &percent) == 1)
            return {"cdda", percent};
    }
    return {"unknown", -1};
}

std::string printed(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%e", value);
    return text;
}

}  // namespace tonarium::test
