#!/usr/bin/env bash
# Installs the Debian 12 packages the server, its tests and the format check need (only the
# missing ones); with --client first also those of the Qt client, its tests and looking at its
# window; any further arguments name more packages.
set -euo pipefail
packages=(
  g++ cmake ninja-build ccache pkg-config git python3 procps clang-format
  libboost1.81-dev nlohmann-json3-dev libspdlog-dev libicu-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
)
if [ "${1:-}" = "--client" ]; then
  shift
  packages+=(
    qt6-base-dev qt6-websockets-dev qt6-svg-dev qtkeychain-qt6-dev
    fonts-dejavu-core fonts-ipafont-gothic fonts-noto-cjk
    xvfb xauth imagemagick dbus-daemon
  )
fi
packages+=("$@")
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
