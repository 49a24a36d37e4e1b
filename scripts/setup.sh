#!/usr/bin/env bash
# Installs, with apt-get, every Debian package that building, testing,
# benchmarking and running the window need. Packages already present are
# left alone, so a second run returns at once.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config
  clang libclang-rt-14-dev clang-format
  zlib1g-dev
  # Takeout's JSON sidecars and XMP packets
  nlohmann-json3-dev libexpat1-dev
  libgtest-dev googletest libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  fonts-ipafont-gothic fontconfig
  xvfb xauth
  # a small window manager (and the core fonts it draws with) to test window
  # placement with a real frame; Qt's own texts in Japanese
  twm xfonts-base qt6-translations-l10n
  # the window's English translation: lupdate, lrelease and their CMake support
  qt6-tools-dev qt6-l10n-tools
  strace
  jhead exiv2 libimage-exiftool-perl time
  desktop-file-utils appstream dpkg-dev file
  # the manual pages checked for warnings; the package checked as Debian
  # checks its own
  man-db groff-base lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
