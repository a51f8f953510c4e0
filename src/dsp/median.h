// The two middles of a list of values. Both take the list by value and
// reorder their copy.
#pragma once

#include <vector>

namespace tonarium {

// The median: the middle value, or the mean of the two middle values of an
// even count; 0 for an empty list.
double median(std::vector<double> values);

// The upper median: the value at index size / 2 of the sorted list (of an
// even count, the higher of the two middle values, with no averaging);
// minus infinity for an empty list.
double upper_median(std::vector<double> values);

}  // namespace tonarium
