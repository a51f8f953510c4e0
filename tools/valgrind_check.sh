#!/usr/bin/env bash
# Runs the tool under Valgrind's memcheck on a stereo file with every sample
# analysed, verbose measurements and the set conclusion, then on the same
# track through standard input and on a track whose header is cut short (the
# fatal path). Any invalid access, use of an uninitialised value or leaked
# block fails the check.
#
#   tools/valgrind_check.sh [TONARIUM]
#
# TONARIUM: an executable built without sanitizers (default build/tonarium;
#           RelWithDebInfo gives source lines in the reports).
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
tool="${1:-$repo/build/tonarium}"
track="$repo/examples/noise-mp3.wav"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
head -c 30 "$track" >"$work/cut.wav"

memcheck=(valgrind --tool=memcheck --error-exitcode=99 --leak-check=full
  --show-leak-kinds=definite,indirect,possible --errors-for-leak-kinds=definite,indirect,possible
  --track-origins=yes --quiet)

failed=0
run() {
  local expected="$1"; shift
  local input="$1"; shift
  echo "== $* < $input"
  set +e
  "${memcheck[@]}" "$tool" "$@" <"$input" >"$work/out" 2>"$work/err"
  local status=$?
  set -e
  tr '\r' '\n' <"$work/err" | grep -v '^Data analysis:' | grep -v '^$' || true
  tail -n 3 "$work/out"
  echo "status $status (expected $expected)"
  [[ $status -eq $expected ]] || failed=1
}
run 0 /dev/null -v -d -m0 "$track" "$repo/examples/noise-cd.wav"
run 0 "$track" -v -m0 --
run 1 /dev/null -v -d -m0 "$work/cut.wav"
if ((failed)); then echo "== memcheck found errors"; else echo "== memcheck clean"; fi
exit "$failed"
