#include "picture/spectrogram.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tonarium {

int frequency_row(double hz, std::uint32_t sample_rate, int rows)
{
    if (rows <= 0 || sample_rate == 0)
        return 0;
    const double nyquist = sample_rate / 2.0;
    // Exact in doubles for whole-hertz edges: rows * (nyquist - hz) is a whole number.
    const double row = std::floor(rows * (nyquist - hz) / nyquist);
    if (!(row > 0.0))
        return 0;
    return row >= rows - 1 ? rows - 1 : static_cast<int>(row);
}

namespace {

// The source indices [first, last) that target index i of n covers.
void covered_range(int i, int n, int source_n, int& first, int& last)
{
    const auto scale = [&](int k) {
        return static_cast<int>(static_cast<long long>(k) * source_n / n);
    };
    first = scale(i);
    last = std::max(scale(i + 1), first + 1);
    last = std::min(last, source_n);
    first = std::min(first, last - 1);
}

}  // namespace

Spectrogram shrink_spectrogram(const Spectrogram& source, int columns, int rows)
{
    Spectrogram out;
    out.sample_rate = source.sample_rate;
    out.seconds = source.seconds;
    if (columns <= 0 || rows <= 0 || source.columns <= 0 || source.rows <= 0)
        return out;
    out.columns = columns;
    out.rows = rows;
    out.level_db.resize(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));

    // Means are taken over power, not over dB, so a loud stretch is not
    // drowned by the quiet ones around it.
    for (int r = 0; r < rows; ++r) {
        int r0 = 0, r1 = 0;
        covered_range(r, rows, source.rows, r0, r1);
        for (int c = 0; c < columns; ++c) {
            int c0 = 0, c1 = 0;
            covered_range(c, columns, source.columns, c0, c1);
            double power = 0.0;
            for (int sr = r0; sr < r1; ++sr)
                for (int sc = c0; sc < c1; ++sc)
                    power += std::pow(
                        10.0,
                        0.1 * static_cast<double>(
                                  source.level_db[static_cast<std::size_t>(sr) *
                                                      static_cast<std::size_t>(source.columns) +
                                                  static_cast<std::size_t>(sc)]));
            power /= static_cast<double>((r1 - r0) * (c1 - c0));
            out.level_db[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns) +
                         static_cast<std::size_t>(c)] =
                static_cast<float>(10.0 * std::log10(power));
        }
    }
    return out;
}

}  // namespace tonarium
