#!/usr/bin/env bash
# Runs `dorvane-cli tags` and `dorvane-cli stamp --dry-run` on every file
# under the given directories, each file under every extension the reader
# tells apart, and prints the largest peak RSS (GNU time's maximum resident
# set size) and the longest wall time of each command, with the input that
# reached it.
#   usage: scripts/peak-rss.sh DORVANE_CLI DIR...
# Build dorvane-cli in Release for figures that mean something.
set -euo pipefail
cli=$1
shift
extensions=(.jpg .heic .nef .cr2 .crw .raf .x3f .rw2 .orf .tif)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

declare -A peak=([tags]=0 [stamp]=0) peakInput=() slowest=([tags]=0 [stamp]=0) slowInput=()
runs=0
while IFS= read -r -d '' input; do
  for ext in "${extensions[@]}"; do
    copy="$work/input$ext"
    cp "$input" "$copy"
    for command in tags stamp; do
      if [ "$command" = tags ]; then
        args=(tags "$copy")
      else
        args=(stamp --dry-run -q "$copy")
      fi
      /usr/bin/time -f '%M %e' -o "$work/time" "$cli" "${args[@]}" >/dev/null 2>&1 || true
      # A failing command adds a line of its own before the figures.
      read -r kb seconds < <(tail -n 1 "$work/time")
      runs=$((runs + 1))
      if [ "$kb" -gt "${peak[$command]}" ]; then
        peak[$command]=$kb
        peakInput[$command]="$input as $ext"
      fi
      if awk -v a="$seconds" -v b="${slowest[$command]}" 'BEGIN { exit !(a > b) }'; then
        slowest[$command]=$seconds
        slowInput[$command]="$input as $ext"
      fi
    done
    rm -f "$copy"
  done
done < <(find "$@" -type f -print0)

echo "runs: $runs"
for command in tags stamp; do
  echo "$command: peak RSS ${peak[$command]} KB (${peakInput[$command]:-none});" \
    "longest ${slowest[$command]} s (${slowInput[$command]:-none})"
done
