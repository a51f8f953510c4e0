// Which vector instructions the hot kernels of the analysis use: the Hartley
// transform, the unpacking of the spectrum and its moduli, the cut-off scan
// and the conditioning of a channel. Every path runs the same floating-point
// operations in the same order, lane by lane, so all give the same bits; they
// differ only in speed.
#pragma once

#include <optional>
#include <string_view>

namespace tonarium {

// Ordered from the plainest to the widest: a path supports those before it.
enum class SimdPath { scalar, sse2, avx2 };

// The path the kernels take. Chosen once per process: the value of the
// environment variable TONARIUM_SIMD (scalar, sse2 or avx2) when it names one,
// else the best the build and the processor support; a path they lack falls
// back to the best they have.
SimdPath simd_path();

// The widest path this build and this processor support: scalar when the
// build leaves out the vector code (TONARIUM_FORCE_SCALAR), avx2 when the
// processor and the operating system support it, sse2 otherwise.
SimdPath best_simd_path();

// For tests and benchmarks: from now on the kernels take `path`, or the best
// supported path when `path` is wider. Not to be called while another thread
// is analysing.
void set_simd_path(SimdPath path);

// "scalar", "sse2" or "avx2".
const char* simd_path_name(SimdPath path);

// The path a value of TONARIUM_SIMD names, exactly as simd_path_name writes it.
std::optional<SimdPath> parse_simd_path(std::string_view name);

}  // namespace tonarium
