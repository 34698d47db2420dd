#!/usr/bin/env bash
# Installs the build into a scratch prefix and tries its shell completions
# as the shells load them: bash always (also through bash-completion's
# helpers when they are installed), zsh and fish when they are there.
# Usage: completions_check.sh BUILD
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

bash_file=$prefix/share/bash-completion/completions/tavrel
zsh_file=$prefix/share/zsh/site-functions/_tavrel
fish_file=$prefix/share/fish/vendor_completions.d/tavrel.fish
status=0
fail() { echo "$*"; status=1; }
for file in "$bash_file" "$zsh_file" "$fish_file"; do
  [ -f "$file" ] || fail "not installed: ${file#"$prefix"/}"
done

# A HotSync user with a space in the name, and files to complete: beside
# a few, a picture of each format read in pics/, by its usual extension in
# capitals (the build writes the extensions into the completions from the
# format table).
export HOME=$scratch/home JPILOT_HOME=$scratch/nowhere PATH=$prefix/bin:$PATH
mkdir -p "$HOME/Palm/Ann Lee/Install" "$scratch/files/pics"
touch "$scratch/files/beach.JPG" "$scratch/files/notes.txt" "$scratch/files/harbour.pdb" "$scratch/files/shot.png"
pictures=()
while read -r key extension; do
  pictures+=("pics/$key.${extension^^}")
  touch "$scratch/files/pics/$key.${extension^^}"
done < <("$build/tavrel-format-lists" rows)
[ ${#pictures[@]} -gt 0 ] || fail "tavrel-format-lists lists no formats"
touch "$scratch/files/pics/notes.txt"
every_picture=$(printf '%s\n' "${pictures[@]}" | sort | paste -sd " ")
cd "$scratch/files"

expect() {  # expect SHELL LINE WANTED GOT
  [ "$3" = "$4" ] || fail "$1: '$2' completes to '$4', want '$3'"
}

bash -c "source '$bash_file' && complete -p tavrel" >/dev/null || fail "bash: no completion for tavrel"
# bash_complete WORD...: the words as bash breaks the line (its word breaks
# include "=": "--crop=to" is "--crop" "=" "to"), the last being completed.
# The line is put back together from them for bash-completion's helpers.
bash_complete() {
  bash -c '[ -z "$helpers" ] || source "$helpers"; source "$1"; shift
           COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
           COMP_LINE="" last=""
           for word; do
             [[ -n $COMP_LINE && $word != = && $last != = ]] && COMP_LINE+=" "
             COMP_LINE+=$word last=$word
           done
           COMP_POINT=${#COMP_LINE}
           _tavrel
           printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' _ "$bash_file" "$@"
}
bash_helpers=/usr/share/bash-completion/bash_completion
for helpers in "" $([ -f "$bash_helpers" ] && echo "$bash_helpers"); do
  export helpers
  shell="bash${helpers:+ with bash-completion}"
  expect "$shell" "tavrel conv" "convert" "$(bash_complete tavrel conv)"
  expect "$shell" "tavrel ''" "convert export help hotsync inspect" "$(bash_complete tavrel '')"
  expect "$shell" "tavrel help ''" "convert export hotsync inspect" "$(bash_complete tavrel help '')"
  expect "$shell" "tavrel help hotsync ''" "users" "$(bash_complete tavrel help hotsync '')"
  expect "$shell" "tavrel help convert ''" "" "$(bash_complete tavrel help convert '')"
  expect "$shell" "tavrel convert --hotsync ''" "Ann Lee" "$(bash_complete tavrel convert --hotsync '')"
  expect "$shell" "tavrel convert --crop ''" "attention bottom centre left right top" "$(bash_complete tavrel convert --crop '')"
  expect "$shell" "tavrel convert --crop=" "attention bottom centre left right top" "$(bash_complete tavrel convert --crop =)"
  expect "$shell" "tavrel convert --crop=to" "top" "$(bash_complete tavrel convert --crop = to)"
  expect "$shell" "tavrel convert ''" "beach.JPG pics shot.png" "$(bash_complete tavrel convert '')"
  expect "$shell" "tavrel convert pics/" "$every_picture" "$(bash_complete tavrel convert pics/)"
  expect "$shell" "tavrel convert -o ''" "harbour.pdb pics" "$(bash_complete tavrel convert -o '')"
  expect "$shell" "tavrel convert --preview=" "pics shot.png" "$(bash_complete tavrel convert --preview =)"
  expect "$shell" "tavrel inspect ''" "harbour.pdb pics" "$(bash_complete tavrel inspect '')"
  expect "$shell" "tavrel export --t" "--thumbnail" "$(bash_complete tavrel export --t)"
  expect "$shell" "tavrel export harbour.pdb -o ''" "pics shot.png" "$(bash_complete tavrel export harbour.pdb -o '')"
  expect "$shell" "tavrel export --output=" "pics shot.png" "$(bash_complete tavrel export --output =)"
  expect "$shell" "tavrel hotsync ''" "users" "$(bash_complete tavrel hotsync '')"
  expect "$shell" "tavrel hotsync --" "--help" "$(bash_complete tavrel hotsync --)"
done

if command -v fish >/dev/null; then
  fish_complete() {
    fish -c "source '$fish_file'; complete -C '$1'" | cut -f1 | sort | paste -sd " "
  }
  expect fish "tavrel conv" "convert" "$(fish_complete 'tavrel conv')"
  expect fish "tavrel help " "convert export hotsync inspect" "$(fish_complete 'tavrel help ')"
  expect fish "tavrel help hotsync " "users" "$(fish_complete 'tavrel help hotsync ')"
  expect fish "tavrel help convert -" "" "$(fish_complete 'tavrel help convert -')"
  expect fish "tavrel convert --hotsync " "Ann Lee" "$(fish_complete 'tavrel convert --hotsync ')"
  expect fish "tavrel convert --crop=to" "--crop=top" "$(fish_complete 'tavrel convert --crop=to')"
  expect fish "tavrel convert " "beach.JPG pics/ shot.png" "$(fish_complete 'tavrel convert ')"
  expect fish "tavrel convert pics/" "$every_picture" "$(fish_complete 'tavrel convert pics/')"
  expect fish "tavrel convert -o " "harbour.pdb pics/" "$(fish_complete 'tavrel convert -o ')"
  expect fish "tavrel inspect " "harbour.pdb pics/" "$(fish_complete 'tavrel inspect ')"
  expect fish "tavrel export harbour.pdb -o " "pics/ shot.png" "$(fish_complete 'tavrel export harbour.pdb -o ')"
  expect fish "tavrel export --output=" "--output=pics/ --output=shot.png" "$(fish_complete 'tavrel export --output=')"
fi

if command -v zsh >/dev/null; then
  zsh -n "$zsh_file" || fail "zsh: $zsh_file does not parse"
  got=$(zsh -fc "fpath=('${zsh_file%/*}' \$fpath); autoload -Uz compinit; compinit -u -d '$scratch/zcompdump'; print -r -- \$_comps[tavrel]")
  expect zsh "compinit" "_tavrel" "$got"
  # Completion happens only in the line editor, so each line is typed with
  # a Tab into an interactive zsh on a pseudo-terminal, whose compadd also
  # writes each match it is given to a file: "== LINE", then the matches.
  cat >"$scratch/zsh-rc" <<'EOF'
fpath=(${ZSH_FILE:h} $fpath)
autoload -Uz compinit && compinit -u -d $MATCHES.dump
# Nothing listed, so no "do you wish to see all" question takes the next key;
# a line typed ahead while a command runs reaches the line editor whole, not
# emptied by the terminal's own Ctrl-U.
stty rows 50 columns 200 kill undef
unsetopt auto_list auto_menu beep
compadd() {
  if (( $@[(I)-[OAD]] )); then builtin compadd "$@"; return; fi  # asked for matches, not adding them
  local -a matches
  builtin compadd -O matches "$@"
  (( $#matches )) && print -rl -- $matches >>$MATCHES
  builtin compadd "$@"
}
EOF
  cat >"$scratch/zsh-type" <<'EOF'
zmodload zsh/zpty
zpty shell zsh -f -i
zpty -w shell "source ${(q)ZSH_RC}; print READY\$((6*7))"
zpty -r shell reply '*READY42*'
for line; do
  zpty -w shell "print -r -- ${(q):-== $line} >>\$MATCHES"
  zpty -w -n shell "$line"$'\t\x15'  # Tab, then Ctrl-U to empty the line
  zpty -w shell "print DONE\$((6*7))"
  zpty -r shell reply '*DONE42*'
done
zpty -d shell
EOF
  zsh_lines=("tavrel " "tavrel help " "tavrel help hotsync " "tavrel convert --crop=" "tavrel convert --hotsync "
             "tavrel convert " "tavrel convert -o " "tavrel export harbour.pdb -o " "tavrel hotsync -")
  : >"$scratch/zsh-matches"
  ZSH_FILE=$zsh_file ZSH_RC=$scratch/zsh-rc MATCHES=$scratch/zsh-matches \
    timeout 60 zsh -f "$scratch/zsh-type" "${zsh_lines[@]}" || fail "zsh: typing the lines failed"
  zsh_matches() {  # the matches of LINE, sorted, on one line
    awk -v line="== $1" '$0 == line { on = 1; next } /^== / { on = 0 } on' "$scratch/zsh-matches" | sort -u | paste -sd " "
  }
  expect zsh "tavrel " "convert export help hotsync inspect" "$(zsh_matches "tavrel ")"
  expect zsh "tavrel help " "convert export hotsync inspect" "$(zsh_matches "tavrel help ")"
  expect zsh "tavrel help hotsync " "users" "$(zsh_matches "tavrel help hotsync ")"
  expect zsh "tavrel convert --crop=" "attention bottom centre left right top" "$(zsh_matches "tavrel convert --crop=")"
  expect zsh "tavrel convert --hotsync " "Ann Lee" "$(zsh_matches "tavrel convert --hotsync ")"
  expect zsh "tavrel convert " "beach.JPG pics shot.png" "$(zsh_matches "tavrel convert ")"
  expect zsh "tavrel convert -o " "harbour.pdb pics" "$(zsh_matches "tavrel convert -o ")"
  expect zsh "tavrel export harbour.pdb -o " "pics shot.png" "$(zsh_matches "tavrel export harbour.pdb -o ")"
  expect zsh "tavrel hotsync -" "--help -h" "$(zsh_matches "tavrel hotsync -")"
fi
exit $status
