# bash completion for tavrel: commands, their options, HotSync user names
# and, for pictures and documents, the files that can be given.

# The names of the HotSync users, one per line (the list's first line is its header).
_tavrel_users() {
  tavrel hotsync users 2>/dev/null | tail -n +2 | cut -f2
}

# Folders, and the files below `cur` whose extension (in any case) is one
# of the words after it.
_tavrel_files() {
  local cur=$1 file extension
  shift
  compgen -d -- "$cur"
  while IFS= read -r file; do
    [[ -d $file ]] && continue
    extension=${file##*.}
    extension=${extension,,}
    for wanted; do
      if [[ $extension == "$wanted" && $file == *.* ]]; then
        printf '%s\n' "$file"
        break
      fi
    done
  done < <(compgen -f -- "$cur")
}

_tavrel() {
  local cur prev words cword
  if declare -F _init_completion >/dev/null; then
    _init_completion || return
  else
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  fi

  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      convert | inspect | export) command=${words[i]}; break ;;
      hotsync)
        command=hotsync
        if ((i + 1 < cword)) && [[ ${words[i + 1]} == users ]]; then command="hotsync users"; fi
        break
        ;;
    esac
  done

  # The extensions of the formats read (`tavrel --help` lists them).
  local pictures=(jpg jpeg gif bmp png webp heic heif hif avif tif tiff jxl)
  local IFS=$'\n'
  case $command in
    "")
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'--help\n--version' -- "$cur"))
      else
        COMPREPLY=($(compgen -W $'convert\ninspect\nexport\nhotsync' -- "$cur"))
      fi
      ;;
    convert)
      case $prev in
        -o | --output | --preview | --thumbnail) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        --hotsync) COMPREPLY=($(compgen -W "$(_tavrel_users)" -- "$cur")); return ;;
        -n | --name | -j | --jobs | --memory-limit | --hotsync-index) return ;;
        --crop) COMPREPLY=($(compgen -W $'centre\ntop\nbottom\nleft\nright\nattention' -- "$cur")); return ;;
        --colour) COMPREPLY=($(compgen -W $'fast\nexact' -- "$cur")); return ;;
      esac
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W $'-o\n--output\n--hotsync\n--hotsync-index\n-n\n--name\n--preview\n--thumbnail\n--crop\n--fit\n--dither\n--colour\n-j\n--jobs\n--memory-limit\n-r\n--recursive\n--no-clobber\n--dry-run\n--force\n-q\n--quiet\n-v\n--verbose\n-h\n--help' -- "$cur"))
      else
        COMPREPLY=($(_tavrel_files "$cur" "${pictures[@]}"))
      fi
      ;;
    inspect | export)
      if [[ $command == export ]]; then
        case $prev in
          -o | --output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
        esac
      fi
      if [[ $cur == -* ]]; then
        if [[ $command == inspect ]]; then
          COMPREPLY=($(compgen -W $'--json\n-h\n--help' -- "$cur"))
        else
          COMPREPLY=($(compgen -W $'-o\n--output\n--thumbnail\n--no-layer\n--force\n-h\n--help' -- "$cur"))
        fi
      else
        COMPREPLY=($(_tavrel_files "$cur" pdb))
      fi
      ;;
    hotsync)
      COMPREPLY=($(compgen -W 'users' -- "$cur"))
      ;;
    "hotsync users")
      COMPREPLY=($(compgen -W $'--json\n-h\n--help' -- "$cur"))
      ;;
  esac
}

complete -o filenames -F _tavrel tavrel
