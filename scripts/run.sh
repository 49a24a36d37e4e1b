#!/usr/bin/env bash
# Sets up what is missing, builds, and opens the Dorvane window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DDORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build build
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: running the window under xvfb-run (no one will see it)." >&2
  echo "On a desktop, run build/bin/dorvane directly; headless, use build/bin/dorvane-cli --help." >&2
  exec xvfb-run -a build/bin/dorvane "$@"
fi
exec build/bin/dorvane "$@"
