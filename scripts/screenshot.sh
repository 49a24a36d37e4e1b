#!/usr/bin/env bash
# Renders docs/screenshot.png and docs/screenshot-en.png: the window (in
# Japanese, then in English) after a run over a copy of the sample camera
# files, under Xvfb, the failed row chosen so that the status line says why.
# One copy is made read-only (its row shows 失敗) and one gets the impossible
# month 13 in its dates (不明).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-gui-rel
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

# The English window runs over a copy of its own, as untouched as the first.
images_en="$work/en/Pictures/camera samples/2024 imported"
mkdir -p "$(dirname "$images_en")"
cp -a "$images" "$images_en"
xvfb-run -a -s "-screen 0 1024x768x24" "$build/bin/dorvane-screenshot" "$images" docs/screenshot.png
echo "wrote docs/screenshot.png"
xvfb-run -a -s "-screen 0 1024x768x24" "$build/bin/dorvane-screenshot" --lang en "$images_en" \
  docs/screenshot-en.png
echo "wrote docs/screenshot-en.png"
