#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when they
# are missing, showing apt's progress. Uses sudo when not run as root.
# Usage: scripts/install-deps.sh [--cli] [--list] [PACKAGE...]
#   --cli    only what building the command line needs (scripts/sample.sh):
#            no window, no tests
#   --list   print the package names, one a line, and install nothing
# Extra package names may be given as arguments (the packaging, benchmark
# and fuzz scripts do).
set -euo pipefail

# The command line: compiler, CMake, the picture libraries, JSON.
cli=(
  build-essential cmake ninja-build pkg-config
  libjpeg62-turbo-dev libgif-dev libpng-dev libwebp-dev liblcms2-dev zlib1g-dev
  libheif-dev libde265-dev libdav1d-dev libtiff-dev libjxl-dev
  nlohmann-json3-dev
)
# The window.
window=(qt6-base-dev)
tests=(
  # GoogleTest, the peer tools used as oracles, the desktop validators
  libgtest-dev libpalm-perl netpbm acl attr python3-pil
  libheif-examples libtiff-tools libjxl-tools imagemagick liblcms2-utils
  fish zsh bash-completion
  desktop-file-utils appstream
  # the window in a real X server with a window manager, and as a screen reader finds it
  xvfb openbox xdotool x11-utils dbus-daemon at-spi2-core python3-pyatspi
)

groups=(cli window tests)
list=false
extra=()
for argument in "$@"; do
  case $argument in
    --cli) groups=(cli) ;;
    --list) list=true ;;
    *) extra+=("$argument") ;;
  esac
done
packages=()
for group in "${groups[@]}"; do
  declare -n members=$group
  packages+=("${members[@]}")
done
packages+=(${extra[@]+"${extra[@]}"})
if $list; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

# A package counts as present only when dpkg says "installed" (a package
# waiting for its triggers is installed too; one half-configured is not).
installed=" $(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null |
             awk '$2 == "installed" { printf "%s ", $1 }' || true)"
missing=()
for p in "${packages[@]}"; do
  [[ $installed == *" $p "* ]] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "Installing build dependencies (first run only): ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
