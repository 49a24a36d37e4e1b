#!/usr/bin/env bash
# Builds the two programs in Release (no sanitizers) in build-release, checks
# the installed tree with desktop-file-validate, appstreamcli and man, makes the
# Debian package with cpack and, with --install-check (CI, as root), installs
# it on this machine and runs dorvane-cli from /usr/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
release=${DORVANE_RELEASE_DIR:-build-release}
jobs=$(nproc)

if [ ! -f "$release/CMakeCache.txt" ]; then
  cmake -S . -B "$release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DDORVANE_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$release" -j "$jobs" --target dorvane dorvane-cli

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
DESTDIR="$stage" cmake --install "$release" --prefix /usr >/dev/null
desktop-file-validate "$stage"/usr/share/applications/*.desktop
appstreamcli validate --no-net "$stage"/usr/share/metainfo/*.metainfo.xml
# groff says nothing about a sound manual page; man exits 0 either way.
man_warnings=$(MANWIDTH=80 man --warnings -l "$stage"/usr/share/man/man1/dorvane-cli.1 2>&1 >/dev/null)
if [ -n "$man_warnings" ]; then
  echo "package.sh: the manual page draws warnings:" >&2
  echo "$man_warnings" >&2
  exit 1
fi
echo "package.sh: the installed tree passes desktop-file-validate and appstreamcli; the manual page draws no warning"

(cd "$release" && cpack -G DEB >/dev/null)
deb=$(ls "$release"/dorvane_*.deb)
echo "package.sh: built $deb"
dpkg-deb --field "$deb" Depends

if [ "${1:-}" = --install-check ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
  version=$(/usr/bin/dorvane-cli --version)
  case $version in
    "dorvane-cli $(dpkg-deb --field "$deb" Version)"*) ;;
    *) echo "package.sh: /usr/bin/dorvane-cli --version says '$version'" >&2; exit 1 ;;
  esac
  /usr/bin/dorvane --version >/dev/null
  echo "package.sh: installed; /usr/bin/dorvane-cli --version: $version"
  dpkg --remove dorvane >/dev/null
fi
