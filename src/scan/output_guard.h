// The scan's outputs checked against its inputs once the collection is
// listed, before any track is checked: no output is written over a file
// being scanned, however it is named.
#pragma once

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "failure/result.h"
#include "scan/input_list.h"
#include "scan/scan_options.h"

namespace tonarium {

// Checks that neither the report page nor any planned picture or sheet (set
// in `inputs` by plan_pictures) is one of the inputs or the --files-from
// list, then opens the -o file when `open_results` is set and one is named
// (output/output_file.h says what it refuses). Returns that file (null
// without -o), or, when an output is refused with nothing written, a failure
// whose reason is the whole message to print (a line, "tonarium-scan: ..."),
// of kind refused, or io when the -o file cannot be opened.
Result<std::FILE*> open_outputs(const ScanOptions& options, const std::vector<ScanInput>& inputs,
                                bool open_results);

}  // namespace tonarium
