#!/usr/bin/env bash
# Reads every file under the given directories with `dorvane-cli tags` and
# `dorvane-cli stamp --dry-run`, under every extension the reader tells apart,
# and prints each command's peak RSS (GNU time's maximum resident set size)
# and elapsed time per extension, then the largest. Each command reads all
# inputs of one extension in one process, so its peak is an upper bound of
# what any single input costs.
#   usage: scripts/peak-rss.sh DORVANE_CLI DIR...
# Build dorvane-cli in Release for figures that mean something.
set -euo pipefail
cli=$1
shift
extensions=(.jpg .heic .nef .cr2 .crw .raf .x3f .rw2 .orf .tif .avif .cr3 .png .webp .jxl .mov)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Absolute paths, so that the links made below point at the inputs.
dirs=()
for dir in "$@"; do dirs+=("$(realpath "$dir")"); done
find "${dirs[@]}" -type f -print0 >"$work/inputs"
echo "$(tr -cd '\0' <"$work/inputs" | wc -c) inputs"
largest=0
for ext in "${extensions[@]}"; do
  dir="$work/${ext#.}"
  mkdir "$dir"
  # One link per input, named by its number and the extension (one process,
  # not one per link).
  python3 - "$work/inputs" "$dir" "$ext" <<'PY'
import os, sys
names = open(sys.argv[1], "rb").read().split(b"\0")[:-1]
for i, name in enumerate(names):
    os.symlink(name, os.path.join(sys.argv[2].encode(), b"%d" % i + sys.argv[3].encode()))
PY
  line="$ext"
  for command in tags stamp; do
    if [ "$command" = tags ]; then
      args=(tags "$dir"/*)
    else
      args=(stamp --dry-run -q -e "$ext" "$dir")
    fi
    /usr/bin/time -f '%M %e' -o "$work/time" "$cli" "${args[@]}" >/dev/null 2>&1 || true
    # A failing command adds a line of its own before the figures.
    read -r kb seconds < <(tail -n 1 "$work/time")
    line+="  $command ${kb} KB ${seconds} s"
    [ "$kb" -gt "$largest" ] && largest=$kb
  done
  echo "$line"
  rm -rf "$dir"
done
echo "largest peak RSS: $largest KB"
