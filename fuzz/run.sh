#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) and
# runs them one after the other, one process at a time.
#
#   fuzz/run.sh [seconds] [target ...]
#
# seconds: total fuzzing time, shared evenly by the targets (default 60).
# targets: wav_file_fuzzer, wav_pipe_fuzzer, command_line_fuzzer, and when the
#   scanner's libraries are installed scan_samples_fuzzer, scan_file_fuzzer,
#   scan_file_picture_fuzzer and cue_sheet_fuzzer (default all).
# FUZZ_BUILD_DIR: build folder (default build-fuzz in the repository).
# FUZZ_NO_BUILD=1: run what is built (for several runs side by side).
#
# The scanner's seeds come from fuzz/make_scan_corpus.py (ffmpeg encodes
# them). Its file targets write each input to a file under $TMPDIR, which
# this script points at /dev/shm when that exists.
#
# New inputs go to fuzz/corpus-work/<target>/, crashes, hangs and leaks to
# fuzz/artifacts/ (both ignored by git); the seeds in fuzz/corpus/ are only
# read. The status is 1 when any target found a fault.
#
# To replay one input: "$FUZZ_BUILD_DIR/fuzz/<target> FILE". Through the tool
# itself a wav_file_fuzzer input runs as "tonarium -m0 FILE", a wav_pipe_fuzzer
# input as "tonarium -- < FILE" (an odd-sized input there ends in a read error,
# which only the fuzzer injects), a scan_file_fuzzer input as
# "tonarium-scan -m 0 FILE" (with --spectrogram DIR for the picture target).
# A scan_samples_fuzzer input has no file form: replay it with the target. Copy every input found at fault into
# tests/robustness/fuzz_regressions/ under a name that says what it broke: the
# test suite replays that folder and the seeds on every run.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
build="${FUZZ_BUILD_DIR:-$repo/build-fuzz}"

if [[ "${FUZZ_NO_BUILD:-0}" != 1 ]]; then
  CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -DTONARIUM_BUILD_FUZZ=ON \
    -DTONARIUM_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ((${#targets[@]} == 0)); then
  targets=(wav_file_fuzzer wav_pipe_fuzzer command_line_fuzzer)
  if grep -q '^build scan_samples_fuzzer:' "$build/build.ninja" 2>/dev/null ||
     [[ -e "$build/fuzz/scan_samples_fuzzer" ]]; then
    targets+=(scan_samples_fuzzer scan_file_fuzzer scan_file_picture_fuzzer cue_sheet_fuzzer)
  fi
fi
if [[ "${FUZZ_NO_BUILD:-0}" != 1 ]]; then
  cmake --build "$build" -j2 --target "${targets[@]}"
fi
[[ -d /dev/shm && -w /dev/shm ]] && export TMPDIR=/dev/shm

per_target=$((seconds / ${#targets[@]}))
((per_target > 0)) || per_target=1
mkdir -p "$repo/fuzz/artifacts"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

failed=0
for target in "${targets[@]}"; do
  case "$target" in
    command_line_fuzzer) seeds=command_line; max_len=512; timeout=10 ;;
    # The header and up to 32,000 samples, repeated by the target to any
    # length. The longest tracks take seconds to search for traces, more on
    # a busy machine.
    scan_samples_fuzzer) seeds=scan_samples; max_len=64016; timeout=60 ;;
    # Small files: a mutated frame header matters more than many frames.
    scan_file_fuzzer | scan_file_picture_fuzzer) seeds=scan_file; max_len=65536; timeout=60 ;;
    # A cue sheet of a few dozen tracks, or a CUESHEET block of as many.
    cue_sheet_fuzzer) seeds=cue_sheet; max_len=8192; timeout=10 ;;
    # Two whole stereo blocks and a short one: enough for block-to-block state.
    *) seeds=wav; max_len=40000; timeout=10 ;;
  esac
  work="$repo/fuzz/corpus-work/$target"
  mkdir -p "$work"
  echo "== $target: $per_target s"
  # close_fd_mask=3 silences the tool's own output; libFuzzer and the
  # sanitizers keep reporting on a copy of standard error.
  if ! "$build/fuzz/$target" "$work" "$repo/fuzz/corpus/$seeds" \
      -max_total_time="$per_target" -timeout="$timeout" -rss_limit_mb=2048 \
      -max_len="$max_len" -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="$repo/fuzz/artifacts/$target-"; then
    echo "== $target found a fault: see fuzz/artifacts/" >&2
    failed=1
  fi
done
exit "$failed"
