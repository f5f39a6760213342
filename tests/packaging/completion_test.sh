#!/usr/bin/env bash
# The bash completion of flexscale-cli, sourced into a plain bash: it registers itself, and completes
# commands, options, --mode values and picture file names.
# Usage: completion_test.sh COMPLETION_FILE
set -uo pipefail
completion=$1
failures=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir shots
touch a.jpg B.PNG scan.TGA c.fits d.heic e.avif notes.txt Makefile shots/f.jpg

source "$completion"
registered=$(complete -p flexscale-cli) || { echo "FAIL: complete -p flexscale-cli: not registered"; exit 1; }
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$registered")
[ -n "$function" ] || { echo "FAIL: no completion function in: $registered"; exit 1; }

# Completes the line's last word as the shell does (COMP_WORDS split at "=", the function named by
# complete -p called with the command, the word and the word before) and compares the sorted
# candidates with the expected words. (compgen -F cannot stand in: it gives the function no line.)
check() {
  local expected=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" flexscale-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
  expected=$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort | tr '\n' ' ')
  if [ "$got" != "$expected" ]; then
    echo "FAIL: '$*': expected [$expected], got [$got]"
    failures=$((failures + 1))
  fi
}

check "nearest bilinear bspline area" flexscale-cli convert a.jpg o.bmp --size 8x8 --mode ""
check "bilinear bspline" flexscale-cli convert a.jpg --mode b
check "bilinear bspline" flexscale-cli convert a.jpg --mode = b
check "info convert seal --help --version" flexscale-cli ""
check "convert" flexscale-cli con
check "--size --warp --mode --out-dir --key --flags --max --help" flexscale-cli convert a.jpg --
check "--key --flags --max --help" flexscale-cli info --
check "--file-key" flexscale-cli seal a.jpg b.jpg --f
check "1 2" flexscale-cli seal a.jpg b.jpg --key k --version ""
check "a.jpg B.PNG scan.TGA c.fits d.heic e.avif shots" flexscale-cli info ""
check "shots/f.jpg" flexscale-cli convert shots/
check "shots" flexscale-cli convert a.jpg --out-dir ""
check "" flexscale-cli info --key ""
check "" flexscale-cli frobnicate ""

[ "$failures" -eq 0 ] && echo "completion: all cases pass"
exit $((failures > 0))
