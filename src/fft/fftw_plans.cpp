#include "fft/fftw_plans.h"

#include <fftw3.h>

#include <limits>
#include <mutex>

namespace tonarium {

namespace {

// The planner lock. FFTW is also told to lock its planner itself, once,
// before the first plan: a library linked into the same process that plans
// without this module then cannot race with it either.
std::mutex& planner_lock()
{
    static std::mutex lock;
    static const bool thread_safe = [] {
        fftw_make_planner_thread_safe();
        fftwf_make_planner_thread_safe();
        return true;
    }();
    (void)thread_safe;
    return lock;
}

fftw_complex* as_fftw(std::complex<double>* values)
{
    // std::complex<double> is laid out as double[2], as fftw_complex is.
    return reinterpret_cast<fftw_complex*>(values);
}

fftwf_complex* as_fftwf(std::complex<float>* values)
{
    return reinterpret_cast<fftwf_complex*>(values);
}

void* fftw_bytes(std::size_t count, std::size_t size)
{
    if (count > std::numeric_limits<std::size_t>::max() / size)
        return nullptr;
    return fftw_malloc(count * size);
}

}  // namespace

void FftwPlanRelease::operator()(fftw_plan_s* plan) const
{
    const std::lock_guard<std::mutex> guard(planner_lock());
    fftw_destroy_plan(plan);
}

FftwPlan plan_complex_forward(int n, std::complex<double>* in, std::complex<double>* out,
                              bool unaligned)
{
    const unsigned flags = FFTW_ESTIMATE | (unaligned ? FFTW_UNALIGNED : 0u);
    const std::lock_guard<std::mutex> guard(planner_lock());
    return FftwPlan(fftw_plan_dft_1d(n, as_fftw(in), as_fftw(out), FFTW_FORWARD, flags));
}

void FftwfPlanRelease::operator()(fftwf_plan_s* plan) const
{
    const std::lock_guard<std::mutex> guard(planner_lock());
    fftwf_destroy_plan(plan);
}

FftwfPlan plan_complex_forward_float(int n, std::complex<float>* in, std::complex<float>* out,
                                     bool unaligned)
{
    const unsigned flags = FFTW_ESTIMATE | (unaligned ? FFTW_UNALIGNED : 0u);
    const std::lock_guard<std::mutex> guard(planner_lock());
    return FftwfPlan(fftwf_plan_dft_1d(n, as_fftwf(in), as_fftwf(out), FFTW_FORWARD, flags));
}

FftwPlan plan_real_to_complex(int n, double* in, std::complex<double>* out)
{
    const std::lock_guard<std::mutex> guard(planner_lock());
    return FftwPlan(fftw_plan_dft_r2c_1d(n, in, as_fftw(out), FFTW_ESTIMATE));
}

void FftwFree::operator()(void* memory) const
{
    fftw_free(memory);
}

FftwArray<double> fftw_reals(std::size_t count)
{
    return FftwArray<double>(static_cast<double*>(fftw_bytes(count, sizeof(double))));
}

FftwArray<std::complex<double>> fftw_complexes(std::size_t count)
{
    return FftwArray<std::complex<double>>(
        static_cast<std::complex<double>*>(fftw_bytes(count, sizeof(fftw_complex))));
}

FftwArray<std::complex<float>> fftwf_complexes(std::size_t count)
{
    return FftwArray<std::complex<float>>(
        static_cast<std::complex<float>*>(fftw_bytes(count, sizeof(fftwf_complex))));
}

}  // namespace tonarium
