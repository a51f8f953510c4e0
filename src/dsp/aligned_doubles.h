// `count` doubles (or floats) on a 64-byte boundary inside a vector: FFTW's SIMD
// transforms want their arrays aligned as fftw_malloc aligns them (at most
// that), and so do the wide loads of the kernels.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tonarium {

constexpr std::size_t simd_alignment = 64;

template <class T>
struct AlignedValues {
    explicit AlignedValues(std::size_t count) : storage(count + simd_alignment / sizeof(T))
    {
        void* p = storage.data();
        std::size_t space = storage.size() * sizeof(T);
        data = static_cast<T*>(std::align(simd_alignment, count * sizeof(T), p, space));
    }
    AlignedValues(const AlignedValues&) = delete;
    AlignedValues& operator=(const AlignedValues&) = delete;
    std::vector<T> storage;
    T* data = nullptr;
};

using AlignedDoubles = AlignedValues<double>;
using AlignedFloats = AlignedValues<float>;

}  // namespace tonarium
