#!/usr/bin/env bash
# flexscale-cli(1) names every command of the program and every option each command's --help lists.
# Usage: man_options_test.sh FLEXSCALE_CLI PAGE_MARKDOWN
set -uo pipefail
program=$1
page=$(sed 's/\\//g' "$2")  # the Markdown without its escapes: \-\-size is --size
failures=0
commands=$("$program" --help | sed -n '/^commands:/,/^$/s/^  \([a-z][a-z0-9-]*\).*/\1/p' | sort -u)
[ -n "$commands" ] || { echo "FAIL: no commands in '$program --help'"; exit 1; }
for command in $commands; do
  if ! grep -qE "\*\*(flexscale-cli )?$command\*\*" <<<"$page"; then
    echo "FAIL: the page does not describe the command $command"
    failures=$((failures + 1))
  fi
  for option in $("$program" "$command" --help | sed -n 's/^  \(--*[A-Za-z][A-Za-z0-9-]*\).*/\1/p'); do
    if ! grep -qE -- "\*\*$option\*\*" <<<"$page"; then
      echo "FAIL: the page does not name $option of $command"
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] && echo "man page: every command and option of $program is named"
exit $((failures > 0))
