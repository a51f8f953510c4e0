// FFTW plans, made and destroyed through one seam. FFTW's planner is one
// global state for the whole process: two threads planning at once corrupt
// it, whichever library they plan for. This module owns the one lock around
// it and makes the planner thread-safe once, so no caller can plan outside
// the lock or with a lock of its own. Executing a plan on new arrays
// (fftw_execute_dft, fftw_execute_dft_r2c) is safe from any thread and needs
// no lock.
#pragma once

#include <complex>
#include <cstddef>
#include <memory>

struct fftw_plan_s;
struct fftwf_plan_s;

namespace tonarium {

struct FftwPlanRelease {
    void operator()(fftw_plan_s* plan) const;  // under the planner lock
};
// Null when FFTW could not make the plan.
using FftwPlan = std::unique_ptr<fftw_plan_s, FftwPlanRelease>;

// The same in single precision (FFTW's float library, whose planner is a
// global state of its own, made and destroyed under the same lock).
struct FftwfPlanRelease {
    void operator()(fftwf_plan_s* plan) const;
};
using FftwfPlan = std::unique_ptr<fftwf_plan_s, FftwfPlanRelease>;

// FFTW_ESTIMATE plans: made in microseconds, without timing trial transforms
// (FFTW_MEASURE would make the numbers depend on the machine's load).
// `unaligned`: the plan will be executed on arrays of any alignment.

// Forward complex transform of `n` points, from `in` to `out` (may be equal).
FftwPlan plan_complex_forward(int n, std::complex<double>* in, std::complex<double>* out,
                              bool unaligned);
// The same in single precision.
FftwfPlan plan_complex_forward_float(int n, std::complex<float>* in, std::complex<float>* out,
                                     bool unaligned);
// Real to complex transform of `n` points: `n` reals in, n / 2 + 1 complex out.
FftwPlan plan_real_to_complex(int n, double* in, std::complex<double>* out);

// Arrays aligned as FFTW's fast paths want them.
struct FftwFree {
    void operator()(void* memory) const;
};
template <class T>
using FftwArray = std::unique_ptr<T, FftwFree>;
// `count` values, or null when out of memory or when count * sizeof(T)
// overflows.
FftwArray<double> fftw_reals(std::size_t count);
FftwArray<std::complex<double>> fftw_complexes(std::size_t count);
FftwArray<std::complex<float>> fftwf_complexes(std::size_t count);

}  // namespace tonarium
