#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and checks what lands there:
# both programs and their man pages, the Python package and the beets plugin
# when the tree builds them, nothing outside the prefix, and installed
# programs that run from there and give the build's own output.
#   tools/install_check.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
fail() {
  echo "install check: $*" >&2
  status=1
}

expected=(bin/tonarium share/man/man1/tonarium.1)
if [[ -x $build/tonarium-scan ]]; then
  expected+=(bin/tonarium-scan share/man/man1/tonarium-scan.1)
fi
python_dir=$(sed -n 's/^TONARIUM_PYTHON_INSTALL_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
if [[ -n $python_dir ]]; then
  expected+=("$python_dir/tonarium/__init__.py" "$python_dir/beetsplug/tonarium.py")
fi
for file in "${expected[@]}"; do
  [[ -f $prefix/$file ]] || fail "$file is not installed"
done
while read -r installed; do
  [[ $installed == "$prefix"/* ]] || fail "$installed is outside the prefix"
done <"$build/install_manifest.txt"

# The installed tool gives the build's report byte for byte.
examples=("$source_dir"/examples/*.wav)
if ! cmp -s <("$prefix/bin/tonarium" -v -d "${examples[@]}" 2>&1) \
            <("$build/tonarium" -v -d "${examples[@]}" 2>&1); then
  fail "the installed tonarium reports otherwise than the build's"
fi
if [[ -x $prefix/bin/tonarium-scan ]]; then
  "$prefix/bin/tonarium-scan" --version >/dev/null || fail "the installed tonarium-scan does not run"
fi
# The package imports from the prefix alone, its extension module included.
if [[ -n $python_dir ]]; then
  (cd "$prefix" && PYTHONPATH=$prefix/$python_dir /usr/bin/python3 -c '
import sys, tonarium, tonarium._tonarium as extension
for module in (tonarium, extension):
    if not module.__file__.startswith(sys.argv[1] + "/"):
        sys.exit("imported from " + module.__file__)
' "$prefix") || fail "the installed Python package does not import from the prefix"
fi
if ((status == 0)); then
  echo "install check: $(grep -c '' "$build/install_manifest.txt") files installed, all in place"
fi
exit "$status"
