// Any audio file FFmpeg can read, decoded to the interleaved signed 16-bit
// samples the analysis takes: FLAC, ALAC, WavPack, APE, AIFF, WAV of every
// flavour and the lossy formats, which are named as such.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "failure/result.h"
#include "feed/sample_source.h"

namespace tonarium {

// What a file holds, as FFmpeg describes its best audio stream.
struct SourceInfo {
    // FFmpeg's short codec name: "flac", "pcm_s16le", "mp3", "alac", ...
    std::string codec;
    // False for lossy codecs (MP3, AAC, Vorbis, Opus, ...): nothing to check.
    bool lossless = false;
    std::uint32_t sample_rate = 0;
    unsigned channels = 0;
    // Bits per sample of the source (16, 24, 32; 0 when the codec does not say).
    int bits = 0;
    // Duration from the container, 0 when unknown.
    double seconds = 0.0;
    // The bit rate the file declares (the stream's, else the container's),
    // bits per second; 0 when it declares none.
    std::int64_t bit_rate = 0;
    // A FLAC stream's MD5 signature of its samples, when the encoder wrote
    // one (an all-zero field means none), and the depth it was computed at.
    std::optional<std::array<std::uint8_t, 16>> stored_md5;
    int md5_bits = 0;
    // A lossless codec used in a lossy mode: why the samples are not the
    // original's ("wavpack hybrid (lossy) without its correction file");
    // lossless is then false. Empty otherwise.
    std::string lossy_mode;
};

struct DecodedInput;  // opaque: owns the FFmpeg state; closed by its deleter
struct DecodedInputDeleter {
    void operator()(DecodedInput*) const;
};
using DecodedInputPtr = std::unique_ptr<DecodedInput, DecodedInputDeleter>;

struct OpenedInput {
    DecodedInputPtr input;
    SourceInfo info;
};

// How a file is opened. Only a regular file is read by name, and only local
// files at that: the path is never taken for a URL, nothing in the file can
// open another file or reach the network, and only the demuxers of audio
// containers are used.
struct OpenSettings {
    // When raised, a read in hand gives way (a pipe's wait for data included)
    // and the decode ends as if it had failed.
    const std::atomic<bool>* stop = nullptr;
    // The path names a stream the caller handed over ("-" for standard
    // input, /dev/fd/3 for a shell's process substitution): it is read
    // whatever kind of file it is.
    bool stream = false;
};

// Opens the file, picks the best audio stream, opens its decoder. A
// failure's reason is one line that names no file (the caller adds it); its
// kind is io for a failed read, damaged for data FFmpeg cannot make sense of
// (or an empty file), refused for a file that is no audio this can decode,
// out_of_memory.
Result<OpenedInput> open_decoded(const std::string& path, const OpenSettings& settings = {});

// The samples as interleaved signed 16-bit: bit-exact for 16-bit sources; deeper integer
// sources keep their top 16 bits (arithmetic shift, no dither: deterministic); float sources
// are rounded to nearest (ties to even) and clamped. skip() decodes and drops (it never
// touches `scratch`), read() fills `out` only with whole samples and comes back short only
// at the end; ended() is true once the decoder is drained, or once a decoder or demuxer
// error has stopped the decode; failed() is true when the decode stopped on an error, and,
// from the end on, when a bad packet was dropped on the way (the samples are then not the
// whole track). The source refers to `input`, which must outlive it.
SampleSource decoded_source(DecodedInput& input);

// Every decoded sample, skipped ones included, is also handed here (interleaved, `frames` frames),
// so a picture or a second detector can see the whole track in one decode. Optional; set it
// before the first read or skip.
void set_sample_tap(DecodedInput& input,
                    std::function<void(const std::int16_t* interleaved, std::size_t frames)> tap);

// Every decoded sample at the depth it was coded with, before the reduction
// to 16 bits: `bits`-bit integers in 32 bits (a 24-bit FLAC's samples lie in
// -8388608..8388607), interleaved. Called for integer sources only; a float
// source has no coded depth to check. Optional; set it before the first
// read or skip.
void set_coded_tap(
    DecodedInput& input,
    std::function<void(const std::int32_t* interleaved, std::size_t frames, int bits)> tap);

// Hands out only `count` frames from stream frame `first` on: one track of
// an album image. The stream is sought to the track (the frames' timestamps
// say where a seek landed; one that landed past the track reads the stream
// from its start) and the frames outside it are neither handed out nor
// tapped. The report's frames count the window's. Set it after opening,
// before the first read or skip; a decoder without timestamps ends with an
// error.
void set_frame_window(DecodedInput& input, std::uint64_t first, std::uint64_t count);

// Reads the container's packets on a thread of its own, a few ahead of the
// decoder, and decodes FLAC ahead on three more: the samples, the report and
// every error are the same. For a stream read whole (no frame window); set
// it before the first read or skip. Nothing changes when the threads cannot
// be made.
void read_packets_ahead(DecodedInput& input);

// Ends the reading ahead, waiting for its thread; the read stops there.
void stop_reading_ahead(DecodedInput& input);

// What happened while decoding, once the source has ended or failed.
struct DecodeReport {
    std::uint64_t frames_decoded = 0;   // per channel
    std::uint64_t frames_expected = 0;  // from the container's duration; 0 when unknown
    // Decoder or demuxer errors met (the decode stops at the first error that
    // is not a recoverable bad packet; count them all).
    int errors = 0;
    std::string first_error;  // FFmpeg's text of the first one, empty when none
    // Bad data met once every frame the container states was decoded: a tag
    // appended to the file, padding. Not in `errors`: the samples are whole.
    int errors_after_end = 0;
    // The read gave way to a stop: the samples are not the whole track.
    bool stopped = false;
    bool reduced_to_16_bits = false;  // the source had more than 16 bits (or was float)
};
DecodeReport decode_report(const DecodedInput& input);

}  // namespace tonarium
