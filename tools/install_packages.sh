#!/usr/bin/env bash
# Installs the Debian packages that a build needs and that this machine
# lacks. "tool" is enough for tonarium itself; "programs" adds the libraries
# of tonarium-scan, enough to build both programs and nothing to test them
# (tools/quick_start.sh); "all" (the default) adds the tests, the encoders
# the tests use to make their fixtures, Ninja, lld, clang and Google
# Benchmark for the CI builds, clang-format and pyflakes for its format
# checks, and the Python module's build and tests (pybind11, numpy, pytest,
# beets, distributed, and venv and pip for its `pip install .`).
set -euo pipefail

tool=(cmake g++ make)
programs=("${tool[@]}" pkg-config libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
          libcli11-dev nlohmann-json3-dev libcairo2-dev libfftw3-dev libsqlite3-dev)
all=("${programs[@]}" libgtest-dev ninja-build lld clang libbenchmark-dev
     clang-format pyflakes3  # tools/format_check.sh
     flac lame sox ffmpeg wavpack twolame vorbis-tools opus-tools python3
     chromium chromium-driver python3-selenium  # the HTML report's browser test
     python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest beets python3-distributed
     python3-venv python3-pip)  # the package built with pip in a venv

case "${1:-all}" in
  tool) wanted=("${tool[@]}") ;;
  programs) wanted=("${programs[@]}") ;;
  all) wanted=("${all[@]}") ;;
  *) echo "usage: $0 [tool|programs|all]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi
