// The conclusion over all tracks of a run, from the set's evidence.
#pragma once

#include <cstdio>

#include "decision/set_evidence.h"

namespace tonarium {

void print_set_conclusion(std::FILE* out, const SetEvidence& set);

}  // namespace tonarium
