#include "decision/percentage.h"

#include <cmath>

namespace tonarium {

int truncated_percentage(double probability)
{
    const double product = probability * 100.0;
    if (!(product > -2147483648.0))
        return std::isnan(product) ? 0 : -2147483647 - 1;
    if (!(product < 2147483647.0))
        return 2147483647;
    double whole = std::trunc(product);
    // Rounding can lift the product onto the next integer, never past one:
    // the exact residual probability * 100 - whole, which fma gives with its
    // sign intact, tells whether it did.
    if (whole > 0.0 && std::fma(probability, 100.0, -whole) < 0.0)
        whole -= 1.0;
    else if (whole < 0.0 && std::fma(probability, 100.0, -whole) > 0.0)
        whole += 1.0;
    return static_cast<int>(whole);
}

}  // namespace tonarium
