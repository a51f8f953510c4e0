#!/usr/bin/env bash
# Checks a built tree's "threads" selection (tests/CMakeLists.txt): every
# pattern of every area's GoogleTest filter must match at least one test that
# carries the label. A test renamed or moved away from its filter would
# otherwise drop out of the ThreadSanitizer run without a word.
#   tools/check_thread_filters.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: $0 BUILD_DIR}
filters=$build/tests/threaded_filters.txt
if [[ ! -s $filters ]]; then
  echo "no filters in $filters: is $build configured with the tests?" >&2
  exit 1
fi

# ctest -N prints "  Test  #12: Suite.Name" per test.
mapfile -t labelled < <(ctest --test-dir "$build" -N -L '^threads$' |
                          sed -n 's/^ *Test *#[0-9]*: //p')
status=0
while read -r area filter; do
  IFS=: read -r -a patterns <<<"$filter"
  for pattern in "${patterns[@]}"; do
    found=0
    for name in "${labelled[@]}"; do
      # GoogleTest's filter wildcards, * and ?, are the shell's.
      # shellcheck disable=SC2053
      if [[ $name == $pattern ]]; then
        found=1
        break
      fi
    done
    if ((found == 0)); then
      echo "threaded_$area: \"$pattern\" matches no test labelled threads" >&2
      status=1
    fi
  done
done <"$filters"
if ((status == 0)); then
  echo "every pattern of $(wc -l <"$filters") thread filters matches a test (${#labelled[@]} tests labelled threads)"
fi
exit "$status"
