#!/usr/bin/env bash
# Checks the files listed in tools/format_allow_list.txt: C++ (.cpp, .h)
# against .clang-format with clang-format, Python (.py) with `ruff check`, or
# with pyflakes where ruff is not installed (Debian 12 has no ruff package).
# Prints each file that fails and what is wrong, and exits 1 when one does
# or when the list names a file that is not there (a file moved or removed:
# its new place belongs on the list). Changes nothing; to fix a C++ file,
# run `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."
list=tools/format_allow_list.txt

cpp=()
python=()
missing=()
while IFS= read -r line || [[ -n $line ]]; do
  line=${line%%#*}
  line=${line//[[:space:]]/}
  [[ -z $line ]] && continue
  if [[ ! -f $line ]]; then
    missing+=("$line")
    continue
  fi
  case $line in
    *.cpp | *.h) cpp+=("$line") ;;
    *.py) python+=("$line") ;;
    *) echo "$list: $line: neither C++ nor Python" >&2; exit 2 ;;
  esac
done <"$list"

status=0
for file in "${missing[@]}"; do
  echo "$list: $file is not there: drop it, or name its new place" >&2
  status=1
done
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
echo "format check: ${#cpp[@]} C++ and ${#python[@]} Python files listed, $( ((status == 0)) && echo all conform || echo 'some do not')"
exit "$status"
