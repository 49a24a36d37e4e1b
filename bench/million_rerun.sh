#!/usr/bin/env bash
# A re-run at scale against one stat per file.
#
# Builds TREE: FOLDERS folders (default 2,000) of 500 hard links each (a
# million paths by default; the links cost no disk), resets the linked inodes
# to an old time, and then, with warm caches, times
#   dorvane-cli stamp -r -q [--sources LIST] TREE
#                                  a first run with an empty cache of dates,
#                                  then REPS re-runs with the cache it left
#   find TREE -type f -printf '%T@\n'   (one stat per file) REPS times
# alternating re-runs and finds, with /usr/bin/time (wall, user, sys, peak
# RSS). Prints a Markdown table and the ratio of the median re-run to the
# median find.
#
# SOURCES unset: the links lead to 300 sample JPEGs, each with its shooting
# date, and the run is the plain one. SOURCES=all (or another list): the
# links lead to one JPEG without any date, and beside each stands a Takeout
# sidecar (NAME.jpg.json, hard links to one JSON file), so that every answer
# comes from a sidecar; the run is `--sources SOURCES`, and find lists the
# sidecars too.
#
# usage: bench/million_rerun.sh [FOLDERS]
# environment: DORVANE_CLI, REPS (default 5), SOURCES, WORK.
set -euo pipefail
FOLDERS=${1:-2000}
REPS=${REPS:-5}
source "$(dirname "$0")/lib.sh"
cli=$(bench_cli)
bench_work_dir million_rerun
[ -x /usr/bin/time ] || apt-get install -y -qq --no-install-recommends time >/dev/null

SOURCES=${SOURCES:-}
sources_option=()
if [ -n "$SOURCES" ]; then
  sources_option=(--sources "$SOURCES")
  mkdir -p "$work/samples"
  # 300 of each (a file system allows some tens of thousands of links per
  # inode): JPEGs with a JFIF header and no Exif, without a date of their
  # own, and Takeout sidecars.
  samples=()
  for ((k = 0; k < 300; k++)); do
    printf '\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00\xff\xd9' \
      >"$work/samples/undated$k.jpg"
    printf '{"title": "IMG.jpg", "photoTakenTime": {"timestamp": "%d"}}\n' $((1600000000 + k * 86400)) \
      >"$work/samples/takeout$k.json"
    samples+=("$work/samples/undated$k.jpg")
  done
else
  bench_make_tree "$work/samples" 300
  mapfile -t samples < <(find "$work/samples" -name '*.jpg' | sort)
fi
python3 - "$work/tree" "$FOLDERS" "${SOURCES:+$work/samples/takeout}" "${samples[@]}" <<'PY'
import os, sys
top, folders, sidecar, samples = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
for f in range(folders):
    d = os.path.join(top, "d%04d" % f)
    os.makedirs(d)
    for i in range(500):
        name = os.path.join(d, "IMG_%04d.jpg" % i)
        k = (f * 500 + i) % len(samples)
        os.link(samples[k], name)
        if sidecar:
            os.link("%s%d.json" % (sidecar, k), name + ".json")
PY
for s in "${samples[@]}" "$work"/samples/*.json; do
  if [ -e "$s" ]; then touch -d @946684801 "$s"; fi
done
paths=$((FOLDERS * 500))
echo "million_rerun: $paths paths over ${#samples[@]} inodes${SOURCES:+, a sidecar each, --sources $SOURCES}" >&2

timed() { # LABEL COMMAND...: one row "LABEL wall user sys maxrss_kb"
  local label=$1
  shift
  /usr/bin/time -f "$label %e %U %S %M" "$@" >/dev/null 2>>"$work/times"
}
export XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
: >"$work/times"
(cd "$work" && timed first "$cli" stamp -r -q "${sources_option[@]}" tree) || true
for ((r = 0; r < REPS; r++)); do
  (cd "$work" && timed rerun "$cli" stamp -r -q "${sources_option[@]}" tree) || true
  (cd "$work" && timed find find tree -type f -printf '%T@\n')
done
grep -E '^(first|rerun|find) ' "$work/times" | awk -v paths="$paths" '
  { wall[$1] = wall[$1] " " $2; rows[++n] = $0 }
  END {
    printf "| run | wall (s) | user (s) | sys (s) | peak RSS (MB) |\n|---|---:|---:|---:|---:|\n"
    for (i = 1; i <= n; i++) { split(rows[i], f, " "); printf "| %s | %.2f | %.2f | %.2f | %.0f |\n", f[1], f[2], f[3], f[4], f[5] / 1024 }
  }'
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
re=$(awk '$1 == "rerun" {print $2}' "$work/times" | median)
fi=$(awk '$1 == "find" {print $2}' "$work/times" | median)
echo "median re-run ${re} s, median find ${fi} s, ratio $(awk -v a="$re" -v b="$fi" 'BEGIN {printf "%.2f", a / b}')"
