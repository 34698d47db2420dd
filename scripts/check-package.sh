#!/usr/bin/env bash
# Checks the Debian package on a clean system: builds it (scripts/package.sh),
# makes a minimal Debian 12 root with debootstrap from the package source this
# machine uses, installs the package there with apt (which pulls in what it
# depends on, and nothing it only recommends), converts and inspects a picture
# with the installed tavrel and one in each format read (the same bytes as the
# build's), checks that each shell completion is where its shell looks,
# validates the installed desktop entry and metainfo, starts the installed
# tavrel-desktop offscreen, then removes the package and checks that nothing
# of it is left. Needs root (or sudo).
# The fresh root is kept as build-package/debian12-root.tar.gz, and the
# packages apt fetched into it in build-package/apt-archives/, for the next run.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "check-package.sh needs root or sudo" >&2; exit 1; }
  exec sudo "$0" "$@"
fi

suite=bookworm
out=$PWD/build-package
root=$out/check-root
cache=$out/debian12-root.tar.gz
archives=$out/apt-archives

# debootstrap, and the encoders of the test pictures in each format read.
# Also the shells whose search paths the completions are checked against.
bash scripts/install-deps.sh debootstrap imagemagick libheif-examples libjxl-tools zsh fish
bash scripts/package.sh
deb=$(ls "$out"/tavrel_*.deb)
package=$(dpkg-deb -f "$deb" Package)

step() { echo; echo "== $*"; }
fail() { echo "check-package: $*" >&2; exit 1; }

# --- The package source: this machine's Debian entries for the suite. ---------

# Prints the entries of the apt sources (one-line and deb822 forms) that
# name $suite or one of its -updates/-security suites, in deb822 form.
debian_sources() {
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" '
      $1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) !~ "^" suite "(-updates|-security)?$") next
        components = $(i + 2); for (j = i + 3; j <= NF; j++) components = components " " $j
        printf "Types: deb\nURIs: %s\nSuites: %s\nComponents: %s\n\n", $i, $(i + 1), components
      }' "$file"
  done
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk -v suite="$suite" 'BEGIN { RS = ""; ORS = "\n\n" }
      /(^|\n)Enabled: *no/ { next }
      { if (match($0, /(^|\n)Suites:[^\n]*/)) {
          n = split(substr($0, RSTART, RLENGTH), words, /[ \t\n]+/)
          for (k = 1; k <= n; k++) if (words[k] ~ "^" suite "(-updates|-security)?$") { print; next }
        } }' "$file"
  done
}

sources=$(debian_sources)
# debootstrap takes the first mirror that carries the suite itself.
mirror=$(awk -v suite="$suite" 'BEGIN { RS = "" }
  { uri = ""; own = 0
    n = split($0, lines, "\n")
    for (k = 1; k <= n; k++) {
      if (lines[k] ~ /^URIs:/) { split(lines[k], f, /[ \t]+/); uri = f[2] }
      if (lines[k] ~ /^Suites:/) { m = split(lines[k], f, /[ \t]+/); for (j = 2; j <= m; j++) if (f[j] == suite) own = 1 }
    }
    if (own && uri != "") { print uri; exit } }' <<<"$sources")
[ -n "$mirror" ] || fail "no Debian $suite entry in /etc/apt/sources.list*"
# apt's own proxy and date settings go with the sources.
host_apt=$(apt-config dump | grep -E '^Acquire::(https?::Proxy|Check-Valid-Until) ' || true)
proxy=$(apt-config dump | sed -n 's/^Acquire::http::Proxy "\(.*\)";$/\1/p')
[ -n "$proxy" ] && export http_proxy=$proxy

# --- The clean root, its mounts undone whatever happens. ------------------------

mounts=()
unmount_all() {
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
  done
  mounts=()
}
remove_root() {
  unmount_all
  if grep -q " $root/" /proc/mounts; then
    echo "check-package: still mounted under $root; not removing it" >&2
    return 1
  fi
  rm -rf --one-file-system "$root"
}
on_exit() {
  local status=$?
  [ -n "${desktop_pid:-}" ] && kill "$desktop_pid" 2>/dev/null
  remove_root || status=1
  exit $status
}
trap on_exit EXIT
trap 'exit 130' INT TERM

remove_root
if [ -s "$cache" ] && [ "$(cat "$cache.source" 2>/dev/null)" = "$mirror $suite" ]; then
  step "Unpacking the cached Debian 12 root ($cache)"
  mkdir -p "$root"
  tar -xzf "$cache" -C "$root"
else
  step "Making a minimal Debian 12 root from $mirror"
  debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$out/debootstrap.log" 2>&1 || {
    tail -n 20 "$out/debootstrap.log" >&2
    fail "debootstrap could not make a $suite root from $mirror (is the package source reachable?)"
  }
  tar -czf "$cache.part" -C "$root" . && mv "$cache.part" "$cache"
  echo "$mirror $suite" >"$cache.source"
fi

# The machine's sources, resolver and apt settings; no services start in a chroot.
: >"$root/etc/apt/sources.list"
printf '%s\n' "$sources" >"$root/etc/apt/sources.list.d/debian.sources"
[ -n "$host_apt" ] && printf '%s\n' "$host_apt" >"$root/etc/apt/apt.conf.d/90check-package"
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
mkdir -p "$archives"
find "$archives" -name '*.deb' -exec cp -t "$root/var/cache/apt/archives/" {} + 2>/dev/null || true

mount -t proc proc "$root/proc"
mounts+=("$root/proc")
mount -t sysfs sysfs "$root/sys"
mounts+=("$root/sys")
mount --bind /dev/pts "$root/dev/pts"
mounts+=("$root/dev/pts")
mount -t tmpfs tmpfs "$root/tmp"
mounts+=("$root/tmp")

# Runs a command in the root with a clean environment; NAME=VALUE words may come first.
inside=(chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp/home LANG=C.UTF-8)
inside() { "${inside[@]}" "$@"; }

# --- Install. --------------------------------------------------------------------

step "The package: $(basename "$deb")"
dpkg-deb -f "$deb" Package Version Architecture Installed-Size Depends Recommends Suggests
step "Its files"
dpkg-deb -c "$deb" | awk '{ print $1, $3, $6 }'

step "Installing it with apt-get install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
inside apt-get update -q
inside DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "/tmp/$(basename "$deb")"
cp -u "$root"/var/cache/apt/archives/*.deb "$archives/" 2>/dev/null || true
[ "$(inside dpkg-query -W -f='${db:Status-Status}' "$package")" = installed ] || fail "$package is not installed"

# --- Use it. ---------------------------------------------------------------------

step "Converting a picture with the installed tavrel"
mkdir -p "$root/tmp/home"
cp res/sample.png "$root/tmp/home/"
inside SOURCE_DATE_EPOCH=0 tavrel convert -o /tmp/home/sample.pdb /tmp/home/sample.png
# The installed program writes the very bytes the package's own build writes.
SOURCE_DATE_EPOCH=0 "$out/tree/tavrel" convert -q -o "$out/sample-host.pdb" res/sample.png
cmp "$root/tmp/home/sample.pdb" "$out/sample-host.pdb" || fail "the installed tavrel wrote other bytes than the build"
rm -f "$out/sample-host.pdb"
inside tavrel inspect /tmp/home/sample.pdb
inside tavrel export /tmp/home/sample.pdb -o /tmp/home/back.png
[ -s "$root/tmp/home/back.png" ] || fail "tavrel export wrote nothing"

step "Converting a picture in each format read, with the installed libraries"
# Each format's library as installed decodes as the build machine's does:
# same bytes from the installed tavrel as from the package's own build.
# The sample in each format of the format table (as the build lists them),
# made by ImageMagick or, where it writes the format otherwise or not at
# all, by the format's own tools.
make_sample() {  # make_sample KEY OUTPUT
  case $1 in
    png) cp res/sample.png "$2" ;;
    # libheif and libjxl are opened by the program, not linked: the HEIC, AVIF
    # and JPEG XL find them only if the package depends on them.
    heic) heif-enc -q 80 -o "$2" res/sample.png >/dev/null ;;
    # libaom takes 8-bit samples only: the AVIF is made from a JPEG.
    avif) convert res/sample.png "$2.jpg" && heif-enc -A -q 80 -o "$2" "$2.jpg" >/dev/null && rm "$2.jpg" ;;
    jxl) cjxl res/sample.png "$2" >/dev/null 2>&1 ;;
    *) convert res/sample.png "$2" ;;
  esac
}
formats=$root/tmp/home/formats
mkdir -p "$formats" "$root/tmp/home/documents" "$out/documents-host"
rows=0
while read -r key extension; do
  make_sample "$key" "$formats/sample-$key.$extension" || fail "cannot make the sample in $key"
  rows=$((rows + 1))
done < <("$out/tree/tavrel-format-lists" rows)
pictures=("$formats"/*)
[ ${#pictures[@]} -eq "$rows" ] && [ "$rows" -gt 0 ] || fail "${#pictures[@]} samples for $rows formats"
inside SOURCE_DATE_EPOCH=0 tavrel convert -o /tmp/home/documents/ "${pictures[@]#"$root"}"
SOURCE_DATE_EPOCH=0 "$out/tree/tavrel" convert -q -o "$out/documents-host/" "${pictures[@]}"
for document in "$out"/documents-host/*.pdb; do
  cmp "$document" "$root/tmp/home/documents/${document##*/}" ||
    fail "the installed tavrel read ${document##*/} otherwise than the build"
  echo "${document##*/}: the same bytes as the build's"
done
rm -rf "$out/documents-host"

step "Validating the installed desktop entry and metainfo"
desktop_files=("$root"/usr/share/applications/*.desktop)
metainfo_files=("$root"/usr/share/metainfo/*.xml)
[ -f "${desktop_files[0]}" ] || fail "no desktop entry installed"
[ -f "${metainfo_files[0]}" ] || fail "no metainfo installed"
desktop-file-validate "${desktop_files[@]}"
appstreamcli validate --no-net "${metainfo_files[@]}"

step "Shell completions where Debian's shells look for them"
zsh_path=$(zsh -fc 'print -l $fpath')
fish_path=$(HOME=/nonexistent fish -c 'printf "%s\n" $fish_complete_path')  # no user's own folders
completions=0
while read -r path; do
  dir=/${path%/*}
  case $path in
    usr/share/bash-completion/*)
      [ "$dir" = /usr/share/bash-completion/completions ] || fail "bash does not look in $dir"
      bash -c 'source "$1" && complete -p "$2"' _ "$root/$path" "${path##*/}" >/dev/null ||
        fail "/$path does not set up completion for ${path##*/}" ;;
    usr/share/zsh/*) grep -qx "$dir" <<<"$zsh_path" || fail "zsh does not look in $dir" ;;
    usr/share/fish/*) grep -qx "$dir" <<<"$fish_path" || fail "fish does not look in $dir" ;;
    *) continue ;;
  esac
  echo "/$path"
  completions=$((completions + 1))
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '/$')
echo "$completions completion files, each where its shell looks"

step "Starting the installed tavrel-desktop offscreen"
mkdir -p -m 700 "$root/tmp/run"
desktop=("${inside[@]}" QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/tmp/run tavrel-desktop)
"${desktop[@]}" >"$out/desktop.log" 2>&1 &
desktop_pid=$!
# It is up once it listens for later copies; a later copy then hands over and ends.
for _ in $(seq 50); do
  [ -S "$root/tmp/run/tavrel-desktop" ] && break
  kill -0 "$desktop_pid" 2>/dev/null || break
  sleep 0.2
done
sleep 1
kill -0 "$desktop_pid" 2>/dev/null || { cat "$out/desktop.log" >&2; fail "tavrel-desktop ended at start"; }
[ -S "$root/tmp/run/tavrel-desktop" ] || { cat "$out/desktop.log" >&2; fail "tavrel-desktop does not listen"; }
timeout 20 "${desktop[@]}" ||
  fail "a second tavrel-desktop did not hand over to the running one"
kill "$desktop_pid"
wait "$desktop_pid" 2>/dev/null || true
desktop_pid=
echo "tavrel-desktop came up and answered a second start"
[ -s "$out/desktop.log" ] && { echo "its messages:"; cat "$out/desktop.log"; }

# --- Remove it. ------------------------------------------------------------------

step "Removing the package"
inside DEBIAN_FRONTEND=noninteractive apt-get purge -y -q "$package"
status=$(inside dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
[ -z "$status" ] || [ "$status" = not-installed ] || fail "$package is still known to dpkg ($status)"
left=()
while read -r path; do
  path=${path#./}
  [ -n "$path" ] || continue
  if [ -d "$root/$path" ] && [ ! -L "$root/$path" ]; then
    # A folder may stay when something else owns it or put files in it.
    [ -z "$(ls -A "$root/$path")" ] && ! inside dpkg-query -S "/$path" >/dev/null 2>&1 && left+=("/$path/")
  elif [ -e "$root/$path" ] || [ -L "$root/$path" ]; then
    left+=("/$path")
  fi
done < <(dpkg-deb --fsys-tarfile "$deb" | tar -t)
[ ${#left[@]} -eq 0 ] || fail "left after removal: ${left[*]}"
echo "nothing of $package is left"

step "The package installs, works and leaves cleanly: $(basename "$deb")"
