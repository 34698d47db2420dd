#!/usr/bin/env bash
# Installs the build into a scratch prefix and tries its shell completions
# as the shells load them: bash always, zsh and fish when they are there.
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
touch "$scratch/files/beach.JPG" "$scratch/files/notes.txt" "$scratch/files/harbour.pdb"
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
bash_complete() {
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _tavrel
           printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' _ "$bash_file" "$@"
}
expect bash "tavrel conv" "convert" "$(bash_complete tavrel conv)"
expect bash "tavrel convert --hotsync ''" "Ann Lee" "$(bash_complete tavrel convert --hotsync '')"
expect bash "tavrel convert ''" "beach.JPG pics" "$(bash_complete tavrel convert '')"
expect bash "tavrel convert pics/" "$every_picture" "$(bash_complete tavrel convert pics/)"
expect bash "tavrel inspect ''" "harbour.pdb pics" "$(bash_complete tavrel inspect '')"
expect bash "tavrel export --t" "--thumbnail" "$(bash_complete tavrel export --t)"
expect bash "tavrel hotsync ''" "users" "$(bash_complete tavrel hotsync '')"

if command -v fish >/dev/null; then
  fish_complete() {
    fish -c "source '$fish_file'; complete -C '$1'" | cut -f1 | sort | paste -sd " "
  }
  expect fish "tavrel conv" "convert" "$(fish_complete 'tavrel conv')"
  expect fish "tavrel convert --hotsync " "Ann Lee" "$(fish_complete 'tavrel convert --hotsync ')"
  expect fish "tavrel convert " "beach.JPG pics/" "$(fish_complete 'tavrel convert ')"
  expect fish "tavrel convert pics/" "$every_picture" "$(fish_complete 'tavrel convert pics/')"
  expect fish "tavrel inspect " "harbour.pdb pics/" "$(fish_complete 'tavrel inspect ')"
fi

if command -v zsh >/dev/null; then
  zsh -n "$zsh_file" || fail "zsh: $zsh_file does not parse"
  got=$(zsh -fc "fpath=('${zsh_file%/*}' \$fpath); autoload -Uz compinit; compinit -u -d '$scratch/zcompdump'; print -r -- \$_comps[tavrel]")
  expect zsh "compinit" "_tavrel" "$got"
fi
exit $status
