#include "launch.h"

namespace tonarium::test {

namespace {

Input input_for(Feed feed)
{
    switch (feed) {
    case Feed::stdin_pipe:
        return Input::pipe;
    case Feed::fifo:
        return Input::fifo;
    case Feed::closed_stdin:
        return Input::closed;
    case Feed::dev_null:
        break;
    }
    return Input::dev_null;
}

}  // namespace

ToolRun launch(const Launch& how)
{
    ChildPlan plan;
    plan.argv.emplace_back(TONARIUM_EXECUTABLE);
    plan.argv.insert(plan.argv.end(), how.args.begin(), how.args.end());
    plan.input = input_for(how.feed);
    plan.input_path = how.fifo_path;
    plan.bytes = how.bytes;
    plan.max_open_files = how.max_open_files;
    plan.deadline_seconds = how.deadline_seconds;
    return run_child(plan);
}

}  // namespace tonarium::test
