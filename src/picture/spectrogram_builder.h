// Builds a track's spectrogram while the track is decoded, as viewers draw
// them: the channels mixed to mono, Hann-windowed short-time Fourier
// transforms half overlapping, power per band in dB. Memory stays the same
// for a track of any length: spectra are summed into a bounded store of
// columns, and neighbouring columns are merged whenever the store fills.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "failure/result.h"
#include "fft/fftw_plans.h"
#include "picture/spectrogram.h"

namespace tonarium {

// The size in pixels of the spectrogram that a builder makes.
struct SpectrogramShape {
    int columns = 800;
    int rows = 400;
};

// About 2.6 MB for the default shape, whatever the track's length. One
// builder is fed from one thread at a time; builders on different threads
// share nothing but FFTW's planner, which fft/fftw_plans.h locks.
struct SpectrogramBuilder {
    std::uint32_t sample_rate;
    unsigned channels;
    int columns;  // of the finished spectrogram
    int rows;
    int fft_size;  // points per transform: at least four bins per row
    int hop;       // frames between transform starts: half the transform

    FftwPlan plan;                               // real to complex, fft_size points
    FftwArray<double> fft_input;                 // fft_size windowed samples
    FftwArray<std::complex<double>> fft_output;  // fft_size / 2 + 1 values
    std::vector<double> window;                  // Hann, fft_size points
    std::vector<int> bin_row;                    // row of each bin 0 .. fft_size / 2
    std::vector<double> row_scale;               // per row: power normalisation / bins in the row

    // Mono samples in [-1, 1) not yet transformed; the first fft_size - hop
    // of them were already in the previous transform.
    std::vector<double> pending;
    int pending_count;

    // Power sums per row of the transforms of the column being filled.
    std::vector<double> column_sum;
    std::int64_t column_transforms;      // transforms summed in column_sum
    std::int64_t transforms_per_column;  // 1, doubled by each merge

    // Mean power per row of each stored column, column after column; every
    // stored column holds transforms_per_column transforms.
    std::vector<float> store;
    int stored_columns;
    int max_columns;  // twice the columns: a merge leaves exactly `columns`

    std::uint64_t frames;     // frames fed, per channel
    std::int64_t transforms;  // transforms taken so far
};

// A builder for a track of `channels` channels at `sample_rate`. The track's
// length need not be known: the store starts with one transform per column
// and merges its way to any length. Fails for a zero rate, a channel count
// outside 1..65535 or a shape outside 8..16384 columns and 8..4096 rows
// (bad_input), or when memory or a transform plan cannot be had. A failure's
// reason is one line that names no file (the caller adds it).
Result<SpectrogramBuilder> make_spectrogram_builder(std::uint32_t sample_rate, unsigned channels,
                                                    SpectrogramShape shape = {});

// Adds `frames` interleaved frames; any chunk size, including 0.
void add_frames(SpectrogramBuilder& builder, const std::int16_t* interleaved, std::size_t frames);

// The spectrogram of everything fed so far, columns × rows in size. A track
// shorter than one transform is zero-padded; one without any frame gives a
// spectrogram without columns. The builder can go on being fed afterwards.
Spectrogram finish_spectrogram(const SpectrogramBuilder& builder);

}  // namespace tonarium
