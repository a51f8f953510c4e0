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
    ChildSpec spec;
    spec.argv.emplace_back(TONARIUM_EXECUTABLE);
    spec.argv.insert(spec.argv.end(), how.args.begin(), how.args.end());
    spec.input = input_for(how.feed);
    spec.input_path = how.fifo_path;
    spec.bytes = how.bytes;
    spec.max_open_files = how.max_open_files;
    spec.deadline_seconds = how.deadline_seconds;
    return run_child(spec);
}

}  // namespace tonarium::test
