#!/usr/bin/env bash
# A re-run at scale against one stat per file.
#
# Builds TREE: FOLDERS folders (default 2,000) of 500 hard links each to 300
# sample JPEGs (a million paths by default; the links cost no disk), resets
# the linked inodes to an old time, and then, with warm caches, times
#   dorvane-cli stamp -r -q TREE   a first run with an empty cache of dates,
#                                  then REPS re-runs with the cache it left
#   find TREE -type f -printf '%T@\n'   (one stat per file) REPS times
# alternating re-runs and finds, with /usr/bin/time (wall, user, sys, peak
# RSS). Prints a Markdown table and the ratio of the median re-run to the
# median find.
#
# usage: bench/million_rerun.sh [FOLDERS]
# environment: DORVANE_CLI, REPS (default 5), WORK.
set -euo pipefail
FOLDERS=${1:-2000}
REPS=${REPS:-5}
source "$(dirname "$0")/lib.sh"
cli=$(bench_cli)
bench_work_dir million_rerun
[ -x /usr/bin/time ] || apt-get install -y -qq --no-install-recommends time >/dev/null

bench_make_tree "$work/samples" 300
mapfile -t samples < <(find "$work/samples" -name '*.jpg' | sort)
python3 - "$work/tree" "$FOLDERS" "${samples[@]}" <<'PY'
import os, sys
top, folders, samples = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
for f in range(folders):
    d = os.path.join(top, "d%04d" % f)
    os.makedirs(d)
    for i in range(500):
        os.link(samples[(f * 500 + i) % len(samples)], os.path.join(d, "IMG_%04d.jpg" % i))
PY
for s in "${samples[@]}"; do touch -d @946684801 "$s"; done
paths=$((FOLDERS * 500))
echo "million_rerun: $paths paths over ${#samples[@]} inodes" >&2

timed() { # LABEL COMMAND...: one row "LABEL wall user sys maxrss_kb"
  local label=$1
  shift
  /usr/bin/time -f "$label %e %U %S %M" "$@" >/dev/null 2>>"$work/times"
}
export XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
: >"$work/times"
(cd "$work" && timed first "$cli" stamp -r -q tree) || true
for ((r = 0; r < REPS; r++)); do
  (cd "$work" && timed rerun "$cli" stamp -r -q tree) || true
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
