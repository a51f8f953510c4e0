#include "analysis/hartley_transform.h"

#include <array>
#include <bit>
#include <utility>

#include "analysis/hartley_tables.h"

namespace tonarium {

namespace {

using hartley_tables::sqrt2;

// Reorders the values by bit-reversed index, keeping the reversed counter
// with a carry that runs from the top bit downwards.
void bit_reverse(double* x, int n)
{
    int k2 = 0;
    for (int k1 = 1; k1 < n; ++k1) {
        for (int bit = n >> 1;; bit >>= 1) {
            k2 ^= bit;
            if ((k2 & bit) != 0)
                break;
        }
        if (k1 > k2)
            std::swap(x[k1], x[k2]);
    }
}

// Length-4 transform of x[0], x[q], x[2q], x[3q].
inline void radix4(double* x, int q)
{
    const double f0 = x[0] + x[q];
    const double f1 = x[0] - x[q];
    const double f2 = x[2 * q] + x[3 * q];
    const double f3 = x[2 * q] - x[3 * q];
    x[0] = f0 + f2;
    x[q] = f1 + f3;
    x[2 * q] = f0 - f2;
    x[3 * q] = f1 - f3;
}

// Length-8 transform of eight consecutive values, the first stage when log2 n is odd.
inline void radix8(double* x)
{
    const double c1 = x[0] - x[1];
    const double s1 = x[0] + x[1];
    const double c2 = x[2] - x[3];
    const double s2 = x[2] + x[3];
    const double f0 = s1 + s2;
    const double f1 = s1 - s2;
    const double g0 = c1 + c2;
    const double g1 = c1 - c2;
    const double s3 = x[4] + x[5];
    const double c3 = x[4] - x[5];
    const double s4 = x[6] + x[7];
    const double c4 = x[6] - x[7];
    const double g2 = sqrt2 * c3;
    const double g3 = sqrt2 * c4;
    const double f2 = s3 + s4;
    const double f3 = s3 - s4;
    x[0] = f0 + f2;
    x[2] = f1 + f3;
    x[4] = f0 - f2;
    x[6] = f1 - f3;
    x[1] = g0 + g2;
    x[3] = g1 + g3;
    x[5] = g0 - g2;
    x[7] = g1 - g3;
}

// The butterfly at the eighth-turn point of a group, where the twiddle is sqrt(2)/2.
inline void eighth_turn(double* x, int q)
{
    const double g0 = x[0] + x[q];
    const double g1 = x[0] - x[q];
    const double g2 = sqrt2 * x[2 * q];
    const double g3 = sqrt2 * x[3 * q];
    x[0] = g0 + g2;
    x[q] = g1 + g3;
    x[2 * q] = g0 - g2;
    x[3 * q] = g1 - g3;
}

// The general butterfly: the quarter positions of index i (a) and of its
// mirror j (b) within one group, with the twiddle (c1, s1) of the offset.
inline void twiddled(double* a, double* b, int q, double c1, double s1)
{
    const double c2 = c1 * c1 - s1 * s1;
    const double s2 = 2.0 * c1 * s1;
    const double c3 = c2 * c1 - s2 * s1;
    const double s3 = c2 * s1 + s2 * c1;

    const double a0 = a[0], a1 = a[q], a2 = a[2 * q], a3 = a[3 * q];
    const double b0 = b[0], b1 = b[q], b2 = b[2 * q], b3 = b[3 * q];
    const double t1 = c2 * a1 + s2 * b1;
    const double t2 = s2 * a1 - c2 * b1;
    const double t3 = c1 * a2 + s1 * b2;
    const double t4 = s1 * a2 - c1 * b2;
    const double t5 = c3 * a3 + s3 * b3;
    const double t6 = s3 * a3 - c3 * b3;
    const double p = t3 - t5;
    const double qq = t3 + t5;
    const double r = t4 - t6;
    const double s = t4 + t6;
    a[0] = (a0 + t1) + qq;
    a[2 * q] = (a0 + t1) - qq;
    a[q] = (a0 - t1) - r;
    a[3 * q] = (a0 - t1) + r;
    b[0] = (b0 + t2) + p;
    b[2 * q] = (b0 + t2) - p;
    b[q] = (b0 - t2) + s;
    b[3 * q] = (b0 - t2) - s;
}

}  // namespace

void hartley_transform(double* x, int n)
{
    bit_reverse(x, n);

    const int p = std::countr_zero(static_cast<unsigned>(n));
    int k = p % 2;
    if (k == 0) {
        for (int g = 0; g < n; g += 4)
            radix4(x + g, 1);
    } else {
        for (int g = 0; g < n; g += 8)
            radix8(x + g);
    }

    std::array<double, hartley_tables::size> cw{};
    std::array<double, hartley_tables::size> sw{};
    for (int quarter = 1 << k; 4 * quarter < n;) {
        k += 2;
        quarter = 1 << k;
        const int group = 4 * quarter;
        const int eighth = quarter / 2;

        for (int b = 0; b < n; b += group) {
            radix4(x + b, quarter);
            eighth_turn(x + b + eighth, quarter);
        }

        // Twiddles cos and sin of pi u / (2 quarter), u = 1..eighth-1, by
        // bisection: each new angle is the mean of two known ones, and
        // halsec[m] turns the sum of their sines (cosines) into its sine (cosine).
        for (int m = 0; m <= k; ++m) {
            cw[static_cast<std::size_t>(m)] = hartley_tables::costab[static_cast<std::size_t>(m)];
            sw[static_cast<std::size_t>(m)] = hartley_tables::sintab[static_cast<std::size_t>(m)];
        }
        unsigned t = 0;
        for (int u = 1; u < eighth; ++u) {
            ++t;
            const int z = std::countr_zero(t);
            const auto m = static_cast<std::size_t>(k - z);
            const double c1 = cw[m];
            const double s1 = sw[m];
            if (m > 1) {
                const int z2 = std::countr_one(t >> (z + 2)) + z + 2;
                const auto m2 = static_cast<std::size_t>(k - z2);
                sw[m] = hartley_tables::halsec[m] * (sw[m - 1] + sw[m2]);
                cw[m] = hartley_tables::halsec[m] * (cw[m - 1] + cw[m2]);
            }
            for (int b = 0; b < n; b += group)
                twiddled(x + b + u, x + b + quarter - u, quarter, c1, s1);
        }
    }
}

}  // namespace tonarium
