#!/usr/bin/env bash
# The bash completion of flexscale-cli, sourced into a plain bash: it registers itself, and completes
# commands and options (read from the program's --help, or a fixed list without the program), option
# values and picture file names.
# Usage: completion_test.sh COMPLETION_FILE FLEXSCALE_CLI
set -uo pipefail
completion=$1
program_directory=$(cd "$(dirname "$2")" && pwd)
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
# complete -p called with the command, the word and the word before). With "exact" the candidates
# must be the expected words, with "includes" they must hold them (the program may have more).
# (compgen -F cannot stand in: it gives the function no line.)
check() {
  local how=$1 expected=$2
  shift 2
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$function" flexscale-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]:-}"
  local got missing
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort -u)
  expected=$(tr ' ' '\n' <<<"$expected" | sed '/^$/d' | sort -u)
  if [ "$how" = exact ]; then
    [ "$got" = "$expected" ] && return
  else
    missing=$(comm -13 <(printf '%s\n' "$got") <(printf '%s\n' "$expected"))
    [ -z "$missing" ] && return
  fi
  echo "FAIL: '$*': $how [$(echo $expected)], got [$(echo $got)]"
  failures=$((failures + 1))
}

# Read from the program itself.
PATH=$program_directory:$PATH
check exact "nearest bilinear bspline area" flexscale-cli convert a.jpg o.bmp --size 8x8 --mode ""
check exact "bilinear bspline" flexscale-cli convert a.jpg --mode b
check exact "bilinear bspline" flexscale-cli convert a.jpg --mode = b
check includes "info convert seal stream maps --help --version" flexscale-cli ""
check exact "convert" flexscale-cli con
check includes "--size --warp --mode --keep-centre -v --out-dir --key --flags --max --help" \
  flexscale-cli convert a.jpg -
check includes "--key --flags --max --help" flexscale-cli info --
check exact "--file-key" flexscale-cli seal a.jpg b.jpg --f
check exact "1 2" flexscale-cli seal a.jpg b.jpg --key k --version ""
check exact "a.jpg B.PNG scan.TGA c.fits d.heic e.avif shots" flexscale-cli info ""
check exact "a.jpg B.PNG scan.TGA c.fits d.heic e.avif shots" flexscale-cli convert --keep-centre ""
check exact "shots/f.jpg" flexscale-cli convert shots/
check exact "shots" flexscale-cli convert a.jpg --out-dir ""
check exact "" flexscale-cli info --key ""
check exact "" flexscale-cli convert a.jpg --size ""
check exact "" flexscale-cli frobnicate ""
check exact "--size" "$program_directory/flexscale-cli" convert --si
check includes "--in --size --warp --keep-centre --mode --pix-fmt -v --help" flexscale-cli stream -
check exact "bgr24 rgb24" flexscale-cli stream --in 8x8 --pix-fmt ""
check exact "a.jpg B.PNG scan.TGA c.fits d.heic e.avif notes.txt Makefile shots" \
  flexscale-cli maps --in 8x8 --x-map ""

# Without the program: the fixed lists.
PATH=/usr/bin:/bin
check exact "info convert seal stream maps --help --version" flexscale-cli ""
check exact "--size --warp --mode --keep-centre -v --out-dir --key --flags --max --help" \
  flexscale-cli convert a.jpg -
check exact "nearest bilinear bspline area" flexscale-cli convert --mode ""
check exact "1 2" flexscale-cli seal a.jpg b.jpg --version ""

[ "$failures" -eq 0 ] && echo "completion: all cases pass"
exit $((failures > 0))
