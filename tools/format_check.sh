#!/usr/bin/env bash
# Checks every C++ file (.cpp, .h) the repository tracks against
# .clang-format with clang-format, and every Python file with `ruff check`,
# or with pyflakes where ruff is not installed (Debian 12 has no ruff
# package). Files named in tools/format_exempt.txt are left out: tables of
# numbers laid out by hand. Prints each file that fails and what is wrong,
# and exits 1 when one does. Changes nothing; to fix a C++ file, run
# `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."
exempt=tools/format_exempt.txt

listed() {  # the tracked files matching the patterns, less the exempt ones
  git ls-files -- "$@" | grep -v -x -F -f <(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$exempt") || true
}
mapfile -t cpp < <(listed '*.cpp' '*.h')
mapfile -t python < <(listed '*.py')

status=0
report=$(mktemp)
trap 'rm -f "$report"' EXIT
for file in "${cpp[@]}"; do
  if ! clang-format --dry-run -Werror "$file" 2>"$report"; then
    head -n 12 "$report" >&2
    echo "$file: not formatted as .clang-format says (clang-format -i $file)" >&2
    status=1
  fi
done
if ((${#python[@]})); then
  if command -v ruff >/dev/null; then
    ruff check --quiet "${python[@]}" || status=1
  elif command -v pyflakes3 >/dev/null; then
    pyflakes3 "${python[@]}" || status=1
  else
    /usr/bin/python3 -m pyflakes "${python[@]}" || status=1
  fi
fi
echo "format check: ${#cpp[@]} C++ and ${#python[@]} Python files, $( ((status == 0)) && echo all conform || echo 'some do not')"
exit "$status"
