#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# Usage: scripts/deps.sh build|test|windows|bench
set -euo pipefail
# zenity: SDL draws its message box on Wayland through it.
packages=(cmake g++ make pkg-config libpng-dev zlib1g-dev libsdl2-dev libx11-dev zenity libisal-dev libdeflate-dev)
if [ "${1:-build}" = windows ]; then
  # The Windows cross-build (scripts/build-windows): mingw-w64 with POSIX threads, zlib for it,
  # dpkg-dev to unpack Debian's libpng, ISA-L and libdeflate source packages, nasm for ISA-L's assembly, and
  # Wine to run the result.
  packages=(cmake make dpkg-dev g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev
            nasm googletest wine wine64)
fi
if [ "${1:-build}" = test ]; then
  # xfonts-base: Xvfb and the X11 message box need the "fixed" font, only a recommendation of xvfb.
  # weston: the Wayland end-to-end tests run the viewer on it, nested in Xvfb; xwayland: weston's
  # XWayland beside it, for the case of a Wayland session that also offers X11.
  # ccache: the test command builds four trees (Windows, fuzz, Release, sanitizers); reruns reuse objects.
  # desktop-file-utils, man-db: the install test validates the desktop entry and renders the man page.
  packages+=(ccache googletest libgtest-dev libbenchmark-dev xvfb xfonts-base xauth xdotool x11-apps x11-utils x11-xserver-utils weston xwayland
             clang-14 libclang-rt-14-dev desktop-file-utils man-db)
fi
if [ "${1:-build}" = bench ]; then
  # The benchmarks: Google Benchmark, valgrind for instruction counts, the packaged decoders that
  # corpus_bench compares with (libspng, stb_image), feh for startup_bench, and the packages whose
  # real pictures bench/collect_corpus.py gathers (icon themes, wallpapers, documentation figures
  # and screenshots, game maps, photographs).
  packages+=(libbenchmark-dev valgrind python3 libspng-dev libstb-dev feh xvfb xfonts-base xauth
             adwaita-icon-theme tango-icon-theme desktop-base mate-backgrounds ukui-wallpapers debian-handbook
             hugin-data extremetuxracer-data)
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
