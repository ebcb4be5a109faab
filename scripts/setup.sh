#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing. Idempotent.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-serialport-dev
  libqt6sql6-sqlite libsqlite3-dev
  libqt6sql6-psql postgresql openssl
  qt6-qpa-plugins xdg-utils libxcb1-dev xvfb xauth
  libbenchmark-dev
  fonts-dejavu-core poppler-utils
  dpkg-dev file desktop-file-utils
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix wine wine64
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  # waits for another apt run (another checkout's setup, an unattended upgrade) to finish
  apt=(apt-get -o DPkg::Lock::Timeout=900)
  $SUDO "${apt[@]}" update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
