#!/usr/bin/env bash
# Holds the C and C++ files under src/, tests/ and bench/ to .clang-format.
#   scripts/check-format.sh          lists the files that differ and shows how; exit status 1 if any
#   scripts/check-format.sh --fix    rewrites them in place
# One pinned clang-format version, because each version lays some constructs out differently.
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
formatter=${CLANG_FORMAT:-clang-format-14}
if ! command -v "$formatter" >/dev/null; then
  echo "check-format: $formatter is missing (scripts/setup-deps.sh installs it)" >&2
  exit 2
fi

mapfile -t files < <(find src tests bench -type f \
  \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) | sort)

if [ "${1:-}" = "--fix" ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$(nproc)" "$formatter" -i --style=file
  echo "format: ${#files[@]} files formatted"
  exit 0
fi

# One pass names the files that differ (a few formatter processes for the whole tree); only
# those are formatted again to show how.
report=$(mktemp)
trap 'rm -f "$report"' EXIT
printf '%s\0' "${files[@]}" |
  xargs -0 -n 64 "$formatter" --style=file --dry-run --Werror --ferror-limit=1 >"$report" 2>&1
mapfile -t differ < <(sed -n -E 's/^(.+):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' "$report" | sort -u)
if [ ${#differ[@]} -eq 0 ] && [ -s "$report" ]; then
  # The formatter failed for another reason (no .clang-format, an option it does not know).
  echo "check-format: $formatter failed:" >&2
  head -n 20 "$report" >&2
  exit 2
fi
for file in "${differ[@]:0:3}"; do
  # Enough of the difference to see what is wrong; `make format` fixes all of it.
  "$formatter" --style=file "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" - | head -n 40
done

if [ ${#differ[@]} -gt 0 ]; then
  echo "format: ${#differ[@]} of ${#files[@]} files differ from .clang-format ($formatter); 'make format' rewrites them:"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "format: ${#files[@]} files ok"
