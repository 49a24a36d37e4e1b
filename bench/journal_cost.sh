#!/usr/bin/env bash
# The run journal's cost: dorvane-cli stamp over the same tree with the
# journal on and with --no-journal, alternating, every run changing every
# file (the times are reset before each run).
#
# The tree holds N copies of the sample JPEGs (corpus cameras/ and
# peers/*.jpg) in folders of 50, as stamp_compare.sh makes it (bench/lib.sh). Each run: reset every mtime, optionally drop
# the page cache (COLD=1, root), then
#   dorvane-cli stamp -r -e .jpg -q [--no-journal] TREE
# timed by /usr/bin/time. Prints, per mode, the median wall time, user and
# system CPU time of REPS runs, files per second, and the journal's cost per
# file (median difference). With STRACE=1, one run per mode under strace -c
# -f gives the system calls.
#
# usage: bench/journal_cost.sh [N]       (default 20000; REPS=5 by default)
# environment: DORVANE_CLI (a dorvane-cli to use instead of building
# build-engine-rel), REPS, COLD, STRACE, WORK (scratch directory).
set -euo pipefail

N=${1:-20000}
REPS=${REPS:-5}
source "$(dirname "$0")/lib.sh"
cli=$(bench_cli)
bench_work_dir journal_cost
tree="$work/tree"
bench_make_tree "$tree" "$N"

run() {  # mode (on|off) -> "wall user sys" on stdout
  local flag=()
  [ "$1" = off ] && flag=(--no-journal)
  find "$tree" -type f -exec touch -m -d @1000000000 {} +
  if [ "${COLD:-0}" = 1 ]; then sync; echo 3 >/proc/sys/vm/drop_caches; fi
  XDG_STATE_HOME="$work/state" /usr/bin/time -f "%e %U %S" -o "$work/time" \
    "$cli" stamp -r -e .jpg -q "${flag[@]}" "$tree" >/dev/null || true
  tail -n 1 "$work/time"  # after "Command exited with non-zero status", if any
}

declare -A wall user sys
for ((r = 0; r < REPS; r++)); do
  # Alternating, so that drift in the machine's load hits both modes alike.
  for mode in on off; do
    read -r w u s < <(run "$mode")
    wall[$mode]+="$w "
    user[$mode]+="$u "
    sys[$mode]+="$s "
  done
done

echo "N=$N files, REPS=$REPS, cold=${COLD:-0}"
echo
echo "| journal | wall (median) | user | sys | files/s |"
echo "|---|---|---|---|---|"
for mode in on off; do
  w=$(echo "${wall[$mode]}" | bench_median)
  u=$(echo "${user[$mode]}" | bench_median)
  s=$(echo "${sys[$mode]}" | bench_median)
  echo "| $mode | ${w} s | ${u} s | ${s} s | $(awk -v n="$N" -v w="$w" 'BEGIN {printf "%.0f", n / w}') |"
done
won=$(echo "${wall[on]}" | bench_median)
woff=$(echo "${wall[off]}" | bench_median)
awk -v on="$won" -v off="$woff" -v n="$N" 'BEGIN {
  printf "\njournal cost: %+.2f us per file (%+.1f %% of the run without it)\n",
         (on - off) / n * 1e6, (on - off) / off * 100 }'
echo "all wall times: on: ${wall[on]}; off: ${wall[off]}"
ls -l "$work"/state/dorvane/journal | tail -n 1 | awk '{print "last journal: " $5 " bytes"}'

if [ "${STRACE:-0}" = 1 ]; then
  for mode in on off; do
    flag=()
    [ "$mode" = off ] && flag=(--no-journal)
    find "$tree" -type f -exec touch -m -d @1000000000 {} +
    echo
    echo "strace -c -f, journal $mode:"
    XDG_STATE_HOME="$work/state" strace -c -f -o "$work/strace" \
      "$cli" stamp -r -e .jpg -q "${flag[@]}" "$tree" >/dev/null || true
    grep -E "calls|total|write|fdatasync|futimens|utimensat|openat|fstat|newfstatat" "$work/strace"
  done
fi
