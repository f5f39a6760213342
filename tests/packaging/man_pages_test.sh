#!/usr/bin/env bash
# Each man page renders with man-db and groff's warnings on, without a single warning, and has the
# sections every page needs.
# Usage: man_pages_test.sh PAGE...
set -uo pipefail
failures=0
for page in "$@"; do
  rendered=$(mktemp)
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$page" 2>&1 >"$rendered")
  status=$?
  if [ $status -ne 0 ] || [ -n "$warnings" ]; then
    echo "FAIL: $page (man exit $status):"
    echo "$warnings"
    failures=$((failures + 1))
  fi
  # apropos and whatis read the NAME section through lexgrog.
  if command -v lexgrog >/dev/null && ! lexgrog "$page" >/dev/null 2>&1; then
    echo "FAIL: $page: lexgrog cannot read its NAME section"
    failures=$((failures + 1))
  fi
  for section in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
    if ! grep -q "^$section\$" "$rendered"; then
      echo "FAIL: $page has no $section section"
      failures=$((failures + 1))
    fi
  done
  rm -f "$rendered"
done
[ "$failures" -eq 0 ] && echo "man pages: $# rendered without warnings"
exit $((failures > 0))
