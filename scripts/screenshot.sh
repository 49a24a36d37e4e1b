#!/usr/bin/env bash
# Renders docs/screenshot.png and docs/screenshot-en.png: the window (in
# Japanese, then in English) after a run over a copy of the sample camera
# files, under Xvfb, the failed row chosen so that the status line says why;
# then docs/screenshot-preview.png and docs/screenshot-preview-en.png, the
# same files after 確認 (Preview) only. One copy is made read-only (its row
# shows 失敗), one gets the impossible month 13 in its dates (不明), and one
# file without metadata is dated by its name (the source column says so).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${DORVANE_BUILD:-build-gui-rel}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORVANE_BUILD_GUI=ON >/dev/null
cmake --build "$build" --target dorvane-screenshot

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
images="$work/Pictures/camera samples/2024 imported"
mkdir -p "$images"
cp "${DORVANE_CORPUS:-../shared/corpus}"/cameras/*.jpg "$images/"
chmod u+w "$images"/*.jpg
sed 's/2008:05:30/2008:13:30/g' "$images/Canon_40D.jpg" >"$images/Canon_40D_clock_unset.jpg"
chmod a-w "$images/Nikon_D70.jpg"
printf 'no metadata' >"$images/IMG_20231224_181500.jpg"

# Each window runs over a copy of its own, as untouched as the first.
shot() {
  local name=$1
  shift
  local copy="$work/$name/Pictures/camera samples/2024 imported"
  mkdir -p "$(dirname "$copy")"
  cp -a "$images" "$copy"
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/dorvane-screenshot" --sources exif,name \
    "$@" "$copy" "docs/$name.png"
  echo "wrote docs/$name.png"
}
shot screenshot
shot screenshot-en --lang en
shot screenshot-preview --preview
shot screenshot-preview-en --lang en --preview
