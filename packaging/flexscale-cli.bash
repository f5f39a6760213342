# Bash completion for flexscale-cli: commands, each command's options, option values (--mode, the
# choices a help line names as A|B, folders for a DIR, any file for a FILE), and file names of the
# picture formats the tool reads. Commands and options are read from the program's own --help, so
# they follow the program; a fixed list stands in when it cannot be run. Needs nothing beyond bash.

# The program being completed: the word typed (tilde expanded), else flexscale-cli on the PATH.
_flexscale_cli_program() {
  local program=${COMP_WORDS[0]/#\~/$HOME}
  if [[ $program == */* && -x $program ]] || type -P "$program" >/dev/null 2>&1; then
    printf '%s\n' "$program"
  else
    printf '%s\n' flexscale-cli
  fi
}

# The commands, one a line, from the general usage.
_flexscale_cli_commands() {
  local line in_commands= pattern='^  ([a-z][a-z0-9-]*)( |$)'
  while IFS= read -r line; do
    if [[ $line == commands:* ]]; then
      in_commands=1
    elif [[ $in_commands && $line =~ $pattern ]]; then
      printf '%s\n' "${BASH_REMATCH[1]}"
    elif [[ $in_commands && -z $line ]]; then
      break
    fi
  done < <("$(_flexscale_cli_program)" --help 2>/dev/null) | sort -u
}

# "OPTION PLACEHOLDER" a line for COMMAND (the placeholder is empty for a switch), from the
# option lines of its usage: "  --size WxH     resize ...", "  -v             say ...".
_flexscale_cli_options() {
  local line pattern='^  (--?[A-Za-z][A-Za-z0-9-]*)( ([^ ]+))?(  |$)'
  while IFS= read -r line; do
    [[ $line =~ $pattern ]] && printf '%s %s\n' "${BASH_REMATCH[1]}" "${BASH_REMATCH[3]}"
  done < <("$(_flexscale_cli_program)" "$1" --help 2>/dev/null)
}

_flexscale_cli_pictures() {
  local IFS=$'\n' candidate
  compopt -o filenames 2>/dev/null
  for candidate in $(compgen -f -- "$1"); do
    if [[ -d $candidate ]]; then
      COMPREPLY+=("$candidate")
      continue
    fi
    case ${candidate,,} in
      *.jpg | *.jpeg | *.gif | *.bmp | *.tga | *.fits | *.fit | *.fts | *.png | *.tif | *.tiff | \
        *.webp | *.heic | *.heif | *.avif)
        COMPREPLY+=("$candidate") ;;
    esac
  done
}

_flexscale_cli() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--mode=b" reaches us split at the "=" (it is one of the word breaks).
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi

  if ((COMP_CWORD == 1)); then
    local commands
    commands=$(_flexscale_cli_commands)
    [[ -n $commands ]] || commands="info convert seal stream maps"
    COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]} options placeholder
  options=$(_flexscale_cli_options "$command")
  if [[ -z $options ]]; then
    case $command in
      info) options=$'--key K\n--flags N\n--max WxH' ;;
      convert) options=$'--size WxH\n--warp H,V\n--mode M\n--keep-centre\n-v\n--out-dir DIR\n--key K\n--flags N\n--max WxH' ;;
      seal) options=$'--key K\n--version 1|2\n--file-key FK' ;;
      stream) options=$'--in WxH\n--size WxH\n--warp H,V\n--keep-centre\n--mode M\n--pix-fmt bgr24|rgb24\n-v' ;;
      maps) options=$'--in WxH\n--size WxH\n--warp H,V\n--keep-centre\n--x-map FILE\n--y-map FILE\n-v' ;;
      *) return ;;
    esac
  fi

  if [[ $prev == -* ]]; then
    placeholder=$(while read -r name value; do
      [[ $name == "$prev" ]] && printf '%s' "${value:-none}"
    done <<<"$options")
    if [[ -n $placeholder && $placeholder != none ]]; then
      # The word is that option's value.
      if [[ $prev == --mode ]]; then
        COMPREPLY=($(compgen -W "nearest bilinear bspline area" -- "$cur"))
      elif [[ $placeholder == DIR ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
      elif [[ $placeholder == FILE || $placeholder == OUT* ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
      elif [[ $placeholder == *'|'* ]]; then
        COMPREPLY=($(compgen -W "${placeholder//|/ }" -- "$cur"))
      fi
      return
    fi
  fi

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$(cut -d' ' -f1 <<<"$options") --help" -- "$cur"))
  else
    _flexscale_cli_pictures "$cur"
  fi
}

complete -F _flexscale_cli flexscale-cli
