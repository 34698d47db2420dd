#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks what the desktop needs:
# the program, its launcher entry, its icons and its AppStream description,
# each where the desktop looks for it and accepted by the desktop's validators.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

id=org.tavrel.TavrelDesktop
share=$prefix/share
expected=(
  "$prefix/bin/tavrel-desktop"
  "$share/applications/$id.desktop"
  "$share/metainfo/$id.metainfo.xml"
  "$share/icons/hicolor/scalable/apps/$id.svg"
)
for size in 16 32 48 64 128 256; do
  expected+=("$share/icons/hicolor/${size}x${size}/apps/$id.png")
done
status=0
for file in "${expected[@]}"; do
  [ -s "$file" ] || { echo "missing after install: ${file#"$prefix"/}"; status=1; }
done
for size in 16 32 48 64 128 256; do
  png=$share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -s "$png" ] || continue
  # PNG header: width and height are big-endian at bytes 16 and 20.
  got=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$got" = "${size}x${size}" ] || { echo "icon ${size}x${size} is $got"; status=1; }
done
[ -x "$prefix/bin/tavrel-desktop" ] || { echo "tavrel-desktop is not executable"; status=1; }

desktop-file-validate "$share/applications/$id.desktop" || status=1
grep -qx "Exec=tavrel-desktop %F" "$share/applications/$id.desktop" || { echo "Exec line does not start tavrel-desktop with the files"; status=1; }
# Every picture format read is offered to file managers' "Open with".
grep -qx "MimeType=image/jpeg;.*image/png;.*" "$share/applications/$id.desktop" || {
  echo "MimeType line does not list the pictures read"; status=1; }
grep -qx "Icon=$id" "$share/applications/$id.desktop" || { echo "Icon line does not name the installed icon"; status=1; }
appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml" >/dev/null || {
  appstreamcli validate --no-net "$share/metainfo/$id.metainfo.xml"; status=1; }
exit $status
