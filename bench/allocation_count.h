// Counts the program's calls of the global operator new, so a benchmark can
// show that its loop allocates nothing.
#pragma once

#include <cstddef>

namespace tonarium::bench {

std::size_t allocation_count();

}  // namespace tonarium::bench
