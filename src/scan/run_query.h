// `tonarium-scan query`: lists what the results store holds, without reading
// any audio, in the scan's own formats and with its record writers.
#pragma once

#include <string>
#include <vector>

namespace tonarium {

// `args` are the words after "query". Returns the exit status: 0, or
// exit_usage, or exit_output_failed when the store cannot be read or the
// list cannot be written.
int run_query(const std::vector<std::string>& args);

}  // namespace tonarium
