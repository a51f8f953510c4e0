// `tonarium-scan report --from FILE DIR`: the page of an earlier scan, from
// its JSON Lines records.
#pragma once

#include <string>
#include <vector>

namespace tonarium {

// `args` are the words after "report". Returns the exit status: 0 the page
// was written from every line; 2 FILE could not be read, or some of its
// lines were not records (not JSON objects, or nested more than 64 deep) (each named on standard error; the page holds the
// rest); 64 usage error; 74 the page could not be written.
int run_report_command(const std::vector<std::string>& args, const char* version);

}  // namespace tonarium
