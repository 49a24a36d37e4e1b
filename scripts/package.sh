#!/usr/bin/env bash
# Builds the two programs in Release (no sanitizers) in build-release, checks
# the installed tree with desktop-file-validate, appstreamcli and man, makes the
# Debian package with cpack, checks it with lintian (any error or warning
# fails) and, with --install-check (CI, as root), installs it on this machine
# and runs dorvane-cli from /usr/bin.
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
for page in "$stage"/usr/share/man/man1/*.1.gz; do
  man_warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$man_warnings" ]; then
    echo "package.sh: the manual page $(basename "$page") draws warnings:" >&2
    echo "$man_warnings" >&2
    exit 1
  fi
done
echo "package.sh: the installed tree passes desktop-file-validate and appstreamcli; the manual pages draw no warning"

(cd "$release" && cpack -G DEB >/dev/null)
deb=$(ls "$release"/dorvane_*.deb)
echo "package.sh: built $deb"
dpkg-deb --field "$deb" Depends
# Debian's own checks of a package. An override, if one is ever needed, goes
# to usr/share/lintian/overrides/dorvane with a comment saying why.
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb"; then
  echo "package.sh: lintian finds errors or warnings in $deb" >&2
  exit 1
fi
echo "package.sh: lintian finds no error or warning"

if [ "${1:-}" = --install-check ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
  version=$(/usr/bin/dorvane-cli --version)
  case $version in
    "dorvane-cli $(dpkg-deb --field "$deb" Version)"*) ;;
    *) echo "package.sh: /usr/bin/dorvane-cli --version says '$version'" >&2; exit 1 ;;
  esac
  /usr/bin/dorvane --version >/dev/null
  # Both manual pages found by man, and the licence stated where Debian looks.
  man -w dorvane dorvane-cli >/dev/null
  grep -qx 'License: MIT' /usr/share/doc/dorvane/copyright
  echo "package.sh: installed; /usr/bin/dorvane-cli --version: $version"
  dpkg --remove dorvane >/dev/null
fi
