// `count` doubles on a 64-byte boundary inside a vector: FFTW's SIMD
// transforms want their arrays aligned as fftw_malloc aligns them (at most
// that), and so do the wide loads of the kernels.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tonarium {

constexpr std::size_t simd_alignment = 64;

struct AlignedDoubles {
    explicit AlignedDoubles(std::size_t count) : storage(count + simd_alignment / sizeof(double))
    {
        void* p = storage.data();
        std::size_t space = storage.size() * sizeof(double);
        data = static_cast<double*>(std::align(simd_alignment, count * sizeof(double), p, space));
    }
    AlignedDoubles(const AlignedDoubles&) = delete;
    AlignedDoubles& operator=(const AlignedDoubles&) = delete;
    std::vector<double> storage;
    double* data = nullptr;
};

}  // namespace tonarium
