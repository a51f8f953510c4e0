#!/usr/bin/env bash
# The README's first command: installs what building the two programs needs
# (as root, only what is missing; nothing to test them), builds `tonarium`
# and `tonarium-scan` in build-example/, scans the example album with
# `tonarium-scan`, then runs `tonarium -v -d` on the two WAV examples.
#
# The album holds one transcode, so the scan's status is 1, which is what
# this script expects: it exits 0 when both programs said what they should,
# and non-zero when a step failed. The scan keeps no records (--no-store), so
# a try leaves the user's results store alone. JOBS sets the build's
# parallel jobs (default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_packages.sh programs

# A tree of its own, so that CI's trees (.ci/run: build, build-sanitize, ...)
# are never configured with another generator or other options.
tree=build-example
cmake -S . -B "$tree" -DCMAKE_BUILD_TYPE=Release -DTONARIUM_BUILD_TESTS=OFF \
  -DTONARIUM_BUILD_PYTHON=OFF -DTONARIUM_BUILD_TOOLS=OFF >/dev/null
cmake --build "$tree" -j"${JOBS:-2}" --target tonarium tonarium-scan

echo
echo "\$ $tree/tonarium-scan --no-store examples/album"
status=0
"$tree/tonarium-scan" --no-store examples/album || status=$?
echo "(exit status $status: bit 1, a transcode was found)"
echo
echo "\$ $tree/tonarium -v -d examples/*.wav"
"$tree/tonarium" -v -d examples/*.wav 2>/dev/null
if ((status != 1)); then
  echo "tonarium-scan exited with status $status, not 1: see its output above" >&2
  exit 1
fi
