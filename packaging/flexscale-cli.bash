# Bash completion for flexscale-cli: commands, each command's options, the values of --mode and
# --version, folders for --out-dir, and file names of the picture formats the tool reads.
# Needs nothing beyond bash itself.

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
    COMPREPLY=($(compgen -W "info convert seal --help --version" -- "$cur"))
    return
  fi
  local command=${COMP_WORDS[1]} options
  case $command in
    info) options="--key --flags --max --help" ;;
    convert) options="--size --warp --mode --out-dir --key --flags --max --help" ;;
    seal) options="--key --version --file-key --help" ;;
    *) return ;;
  esac

  case $prev in
    --mode)
      COMPREPLY=($(compgen -W "nearest bilinear bspline area" -- "$cur"))
      return ;;
    --out-dir)
      compopt -o filenames 2>/dev/null
      COMPREPLY=($(compgen -d -- "$cur"))
      return ;;
    --version)
      COMPREPLY=($(compgen -W "1 2" -- "$cur"))
      return ;;
    --key | --file-key | --flags | --max | --size | --warp)
      return ;;
  esac

  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
  else
    _flexscale_cli_pictures "$cur"
  fi
}

complete -F _flexscale_cli flexscale-cli
