#!/usr/bin/env bash
# Fails when a C++ file of the repository differs from what clang-format makes of it (.clang-format at the root).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mapfile -t files < <(git ls-files -co --exclude-standard -- '*.cpp' '*.hpp' | while read -r f; do [ -f "$f" ] && echo "$f"; done)
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/vorlami-format.$$; then
  grep -E '^[^ ].*(warning|error):' /tmp/vorlami-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
  rm -f /tmp/vorlami-format.$$
  echo "Run: clang-format -i on the files above." >&2
  exit 1
fi
rm -f /tmp/vorlami-format.$$
