#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need. Idempotent.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev clang-format python3
  zlib1g-dev libsqlite3-dev libsodium-dev libsecret-1-dev libgif-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libqt6svg6-dev
  libx11-dev libxss-dev libgl-dev
  xvfb xauth dbus-x11 gnome-keyring
  openbox xdotool at-spi2-core python3-pyatspi python3-xlib
  fonts-noto-cjk
  valgrind
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
