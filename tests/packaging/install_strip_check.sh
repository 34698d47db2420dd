#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks how its programs are
# installed: stripped for a Release build (the default), with their symbols
# for a build type chosen for debugging. Usage: install_strip_check.sh BUILD CONFIG
set -euo pipefail
build=$1 config=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

case $config in
  Release | MinSizeRel) want=stripped ;;
  *) want=symbols ;;
esac
status=0 programs=0
for program in "$prefix"/bin/*; do
  programs=$((programs + 1))
  got=stripped
  # grep reads to the end: with pipefail, a grep -q that stops early can fail readelf with SIGPIPE
  readelf -S -W "$program" | grep ' \.symtab ' >/dev/null && got=symbols
  [ "$got" = "$want" ] || { echo "${program#"$prefix"/}: $got in a $config install, want $want"; status=1; }
done
[ "$programs" -gt 0 ] || { echo "no programs installed"; status=1; }
exit $status
