#include "picture/spectrogram_builder.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tonarium {

namespace {

constexpr int min_shape = 8;
constexpr int max_rows = 4096;
constexpr int max_columns = 16384;

// Power sum of a level below anything 16-bit audio can hold, so silence
// shows as the floor colour instead of minus infinity.
constexpr double silent_power = 1e-20;

std::size_t at(int i)
{
    return static_cast<std::size_t>(i);
}

// Transforms fft_size windowed samples and adds each bin's power to the sum
// of its row.
void add_transform(const SpectrogramBuilder& b, const double* samples, double* input,
                   std::complex<double>* output, double* row_sums)
{
    for (int i = 0; i < b.fft_size; ++i)
        input[i] = samples[i] * b.window[at(i)];
    fftw_execute_dft_r2c(b.plan.get(), input, reinterpret_cast<fftw_complex*>(output));
    const int bins = b.fft_size / 2 + 1;
    for (int k = 0; k < bins; ++k) {
        const double re = output[k].real();
        const double im = output[k].imag();
        row_sums[b.bin_row[at(k)]] += re * re + im * im;
    }
}

// Closes the column being filled: its mean power per row goes into the
// store. A full store merges neighbouring pairs into one column each, so it
// again holds `columns` columns of twice the transforms.
void store_column(SpectrogramBuilder& b)
{
    float* column = b.store.data() + at(b.stored_columns) * at(b.rows);
    const double per_transform = 1.0 / static_cast<double>(b.column_transforms);
    for (int r = 0; r < b.rows; ++r) {
        column[r] = static_cast<float>(b.column_sum[at(r)] * b.row_scale[at(r)] * per_transform);
        b.column_sum[at(r)] = 0.0;
    }
    b.column_transforms = 0;
    if (++b.stored_columns < b.max_columns)
        return;
    const std::size_t rows = at(b.rows);
    for (std::size_t c = 0; c < at(b.max_columns / 2); ++c) {
        const float* pair = b.store.data() + 2 * c * rows;
        float* merged = b.store.data() + c * rows;
        for (std::size_t r = 0; r < rows; ++r)
            merged[r] = 0.5f * (pair[r] + pair[rows + r]);
    }
    b.stored_columns = b.max_columns / 2;
    b.transforms_per_column *= 2;
}

void transform_pending(SpectrogramBuilder& b)
{
    add_transform(b, b.pending.data(), b.fft_input.get(), b.fft_output.get(), b.column_sum.data());
    ++b.transforms;
    if (++b.column_transforms == b.transforms_per_column)
        store_column(b);
    // The second half of this transform is the first half of the next.
    const int kept = b.fft_size - b.hop;
    std::memmove(b.pending.data(), b.pending.data() + b.hop, at(kept) * sizeof(double));
    b.pending_count = kept;
}

}  // namespace

Result<SpectrogramBuilder> make_spectrogram_builder(std::uint32_t sample_rate, unsigned channels,
                                                    SpectrogramShape shape)
{
    if (sample_rate == 0)
        return failure("no sample rate", FailureKind::bad_input);
    if (channels == 0 || channels > 65535)
        return failure("unsupported channel count " + std::to_string(channels),
                       FailureKind::bad_input);
    if (shape.columns < min_shape || shape.rows < min_shape || shape.columns > max_columns ||
        shape.rows > max_rows)
        return failure("unsupported picture size " + std::to_string(shape.columns) + "x" +
                           std::to_string(shape.rows),
                       FailureKind::bad_input);

    SpectrogramBuilder b{};
    b.sample_rate = sample_rate;
    b.channels = channels;
    b.columns = shape.columns;
    b.rows = shape.rows;
    // At least four bins per row: the window's main lobe (four bins) spans
    // at most two rows, so a wall is sharp to a row whatever the sample rate,
    // and each pixel averages several bins, so noise looks like a level
    // instead of speckle even when a short track has few transforms.
    b.fft_size = 256;
    while (b.fft_size / 2 < 4 * b.rows)
        b.fft_size *= 2;
    b.hop = b.fft_size / 2;

    const std::size_t n = at(b.fft_size);
    b.fft_input = fftw_reals(n);
    b.fft_output = fftw_complexes(n / 2 + 1);
    if (!b.fft_input || !b.fft_output)
        return failure("insufficient memory", FailureKind::out_of_memory);
    b.plan = plan_real_to_complex(b.fft_size, b.fft_input.get(), b.fft_output.get());
    if (!b.plan)
        return failure("no transform plan");

    // Periodic Hann: half-overlapping windows add up to a constant, so every
    // sample counts the same.
    b.window.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        b.window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                           static_cast<double>(n));

    // Bin k lies at k * rate / fft_size Hz; its row follows the rule of
    // Spectrogram, in integers so no bin lands on the wrong side of an edge.
    const int bins = b.fft_size / 2 + 1;
    b.bin_row.resize(at(bins));
    std::vector<int> bins_in_row(at(b.rows), 0);
    for (int k = 0; k < bins; ++k) {
        const auto row =
            static_cast<int>(static_cast<std::int64_t>(b.rows) * (b.fft_size - 2 * k) / b.fft_size);
        b.bin_row[at(k)] = std::min(row, b.rows - 1);
        ++bins_in_row[at(b.bin_row[at(k)])];
    }
    // A full-scale sine through the window gives a bin magnitude of
    // fft_size / 4: dividing power by its square puts it at 0 dB.
    const double full_scale = static_cast<double>(b.fft_size) / 4.0;
    b.row_scale.resize(at(b.rows));
    for (int r = 0; r < b.rows; ++r)
        b.row_scale[at(r)] = 1.0 / (full_scale * full_scale * bins_in_row[at(r)]);

    b.pending.assign(n, 0.0);
    b.pending_count = 0;
    b.column_sum.assign(at(b.rows), 0.0);
    b.column_transforms = 0;
    b.max_columns = 2 * b.columns;
    b.transforms_per_column = 1;
    b.store.assign(at(b.max_columns) * at(b.rows), 0.0f);
    b.stored_columns = 0;
    b.frames = 0;
    b.transforms = 0;
    return b;
}

void add_frames(SpectrogramBuilder& b, const std::int16_t* interleaved, std::size_t frames)
{
    b.frames += frames;
    const double scale = 1.0 / (32768.0 * b.channels);
    const std::size_t channels = b.channels;
    while (frames > 0) {
        const std::size_t take = std::min(frames, at(b.fft_size - b.pending_count));
        double* out = b.pending.data() + b.pending_count;
        if (channels == 2) {
            for (std::size_t i = 0; i < take; ++i)
                out[i] = (interleaved[2 * i] + interleaved[2 * i + 1]) * scale;
        } else {
            for (std::size_t i = 0; i < take; ++i) {
                std::int32_t sum = 0;
                for (std::size_t ch = 0; ch < channels; ++ch)
                    sum += interleaved[i * channels + ch];
                out[i] = sum * scale;
            }
        }
        interleaved += take * channels;
        frames -= take;
        b.pending_count += static_cast<int>(take);
        if (b.pending_count == b.fft_size)
            transform_pending(b);
    }
}

Spectrogram finish_spectrogram(const SpectrogramBuilder& b)
{
    Spectrogram out;
    out.sample_rate = b.sample_rate;
    out.seconds = static_cast<double>(b.frames) / b.sample_rate;
    if (b.frames == 0)
        return out;
    out.columns = b.columns;
    out.rows = b.rows;
    out.level_db.resize(at(b.columns) * at(b.rows));

    // Mean power per row of the stored columns and, after them, of the
    // column still being filled. A track shorter than one transform gets a
    // single zero-padded one.
    const std::size_t rows = at(b.rows);
    std::vector<float> partial(rows);
    const float* stored = b.store.data();
    std::int64_t transforms = b.transforms;
    std::int64_t per_column = b.transforms_per_column;
    int columns = b.stored_columns;
    if (b.column_transforms > 0) {
        for (std::size_t r = 0; r < rows; ++r)
            partial[r] = static_cast<float>(b.column_sum[r] * b.row_scale[r] /
                                            static_cast<double>(b.column_transforms));
        ++columns;
    } else if (transforms == 0) {
        const std::size_t n = at(b.fft_size);
        const FftwArray<double> input = fftw_reals(n);
        const FftwArray<std::complex<double>> output = fftw_complexes(n / 2 + 1);
        std::vector<double> samples(n, 0.0);
        std::copy_n(b.pending.begin(), b.pending_count, samples.begin());
        std::vector<double> sums(rows, 0.0);
        if (input && output)
            add_transform(b, samples.data(), input.get(), output.get(), sums.data());
        for (std::size_t r = 0; r < rows; ++r)
            partial[r] = static_cast<float>(sums[r] * b.row_scale[r]);
        columns = 1;
        transforms = 1;
        per_column = 1;
    }
    const auto column_at = [&](std::int64_t c) {
        return c < b.stored_columns ? stored + static_cast<std::size_t>(c) * rows : partial.data();
    };

    // Each pixel column averages the transforms whose centres fall in its
    // stretch of time; a stretch shorter than the hop takes the nearest one.
    const double frames_per_pixel = static_cast<double>(b.frames) / b.columns;
    const double centre = b.fft_size / 2.0;
    const auto clamp_transform = [&](double j) {
        return static_cast<std::int64_t>(std::clamp(j, 0.0, static_cast<double>(transforms - 1)));
    };
    std::vector<double> power(rows);
    for (int x = 0; x < b.columns; ++x) {
        const double start = x * frames_per_pixel - centre;
        const double end = (x + 1) * frames_per_pixel - centre;
        std::int64_t first = clamp_transform(std::ceil(start / b.hop));
        std::int64_t last = clamp_transform(std::ceil(end / b.hop) - 1.0);
        if (first > last)
            first = last = clamp_transform(std::round(0.5 * (start + end) / b.hop));
        const std::int64_t c0 = std::min<std::int64_t>(first / per_column, columns - 1);
        const std::int64_t c1 = std::min<std::int64_t>(last / per_column, columns - 1);
        std::fill(power.begin(), power.end(), 0.0);
        for (std::int64_t c = c0; c <= c1; ++c) {
            const float* column = column_at(c);
            for (std::size_t r = 0; r < rows; ++r)
                power[r] += static_cast<double>(column[r]);
        }
        const double count = static_cast<double>(c1 - c0 + 1);
        for (std::size_t r = 0; r < rows; ++r)
            out.level_db[r * at(b.columns) + at(x)] =
                static_cast<float>(10.0 * std::log10(std::max(power[r] / count, silent_power)));
    }
    return out;
}

}  // namespace tonarium
