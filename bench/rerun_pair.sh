#!/usr/bin/env bash
# Two builds' re-runs over one tree, side by side, against one stat per file.
#
# Over TREE (for instance the tree million_rerun.sh leaves with KEEP=1),
# each of the two dorvane-cli programs first fills a cache of dates of its
# own (a run whose answers it remembers), then REPS rounds each time
#   A: CLI_A stamp -r -q TREE     (its re-run from its cache)
#   B: CLI_B stamp -r -q TREE
#   find TREE -type f -printf '%T@\n'
# one after the other, so that the machine's moods fall on all three alike.
# Prints the median, the fastest and the slowest wall time of each, their
# mean user and system times and the range of their peak memory, and each
# build's median
# over find's.
#
# usage: bench/rerun_pair.sh TREE CLI_A CLI_B
# environment: REPS (default 5), WORK (the caches and the journals).
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 TREE CLI_A CLI_B" >&2; exit 2; }
tree=$1
REPS=${REPS:-5}
source "$(dirname "$0")/lib.sh"
bench_work_dir rerun_pair
[ -x /usr/bin/time ] || apt-get install -y -qq --no-install-recommends time >/dev/null
declare -A cli=([A]=$2 [B]=$3)

run() { # LABEL COMMAND...: one row "LABEL wall user sys maxrss_kb" in times
  local label=$1
  shift
  /usr/bin/time -f "$label %e %U %S %M" "$@" >/dev/null 2>>"$work/times"
}
: >"$work/times"
for k in A B; do
  XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache$k" "${cli[$k]}" stamp -r -q "$tree" \
    >/dev/null 2>&1 || true
done
for ((r = 0; r < REPS; r++)); do
  for k in A B; do
    XDG_STATE_HOME="$work/state" XDG_CACHE_HOME="$work/cache$k" run "$k" "${cli[$k]}" stamp -r -q "$tree" || true
  done
  run find find "$tree" -type f -printf '%T@\n'
done
python3 - "$work/times" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]) if line.split()[:1] in (["A"], ["B"], ["find"])]
median = {}
for label in ("A", "B", "find"):
    mine = [r for r in rows if r[0] == label]
    wall = [float(r[1]) for r in mine]
    median[label] = statistics.median(wall)
    peaks = [int(r[4]) // 1024 for r in mine]
    print("%-4s median %.2f s (%.2f to %.2f), user %.2f s, sys %.2f s, peak %d to %d MB" % (
        label, median[label], min(wall), max(wall),
        statistics.mean(float(r[2]) for r in mine), statistics.mean(float(r[3]) for r in mine),
        min(peaks), max(peaks)))
for label in ("A", "B"):
    print("%s over find: %.2f" % (label, median[label] / median["find"]))
PY
