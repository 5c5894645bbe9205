#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Usage: scripts/deps.sh build|test
set -euo pipefail
packages=(cmake g++ make pkg-config libpng-dev zlib1g-dev libsdl2-dev libx11-dev libisal-dev)
if [ "${1:-build}" = test ]; then
  # xfonts-base: Xvfb and the X11 message box need the "fixed" font, only a recommendation of xvfb.
  packages+=(googletest libgtest-dev libbenchmark-dev xvfb xfonts-base xauth xdotool x11-apps x11-utils x11-xserver-utils
             clang-14 libclang-rt-14-dev)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
