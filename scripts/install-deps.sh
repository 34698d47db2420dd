#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, when they
# are missing. Uses sudo when not run as root. Extra package names may be
# given as arguments (the benchmark and fuzz scripts do).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev
  libjpeg62-turbo-dev libgif-dev libpng-dev libwebp-dev
  libcli11-dev nlohmann-json3-dev qt6-base-dev
  libpalm-perl netpbm libjpeg-turbo-progs xvfb xauth
  desktop-file-utils appstream
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
