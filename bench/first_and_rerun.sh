#!/usr/bin/env bash
# A first run and a re-run, side by side for several builds or options.
#
# Builds a tree of N copies of the sample JPEGs (as stamp_compare.sh does),
# then REPS times, for each configuration in turn: a fresh copy of the tree,
# a timed first run of `dorvane-cli stamp ARGS -r -e .jpg -q` over it, and a
# timed re-run over the same copy. Each first run starts without a cache of
# dates (XDG_CACHE_HOME is a fresh directory), as over a library never seen. Alternating the configurations spreads
# what else the machine does over all of them alike. Prints per
# configuration the mean wall time of the first runs and of the re-runs in
# milliseconds, their ratio, and every run.
#
# usage: bench/first_and_rerun.sh [N] LABEL=CLI[:ARGS] ...
#   e.g. bench/first_and_rerun.sh 20000 old=/tmp/old-cli new=build-engine-rel/bin/dorvane-cli \
#          'new-j32=build-engine-rel/bin/dorvane-cli:-j 32'
# environment: REPS (default 6), CACHE (warm or cold; cold empties the page
# cache, dentries and inodes before each timed run, as root), WORK.
set -euo pipefail

N=20000
if [[ ${1:-} =~ ^[0-9]+$ ]]; then
  N=$1
  shift
fi
REPS=${REPS:-6}
CACHE=${CACHE:-warm}
[ $# -gt 0 ] || {
  echo "usage: $0 [N] LABEL=CLI[:ARGS] ..." >&2
  exit 2
}
source "$(dirname "$0")/lib.sh"
bench_work_dir first_and_rerun

empty_caches() {
  [ "$CACHE" = cold ] || return 0
  sync
  echo 3 >/proc/sys/vm/drop_caches
}

echo "first_and_rerun: building $N files" >&2
bench_make_tree "$work/master" "$N"

now() { date +%s%N; }
for ((rep = 0; rep < REPS; rep++)); do
  for config in "$@"; do
    label=${config%%=*}
    rest=${config#*=}
    cli=${rest%%:*}
    args=""
    [ "$rest" != "$cli" ] && args=${rest#*:}
    rm -rf "$work/tree" "$work/cache"
    cp -a "$work/master" "$work/tree"
    sync
    empty_caches
    # ARGS is split into words on purpose.
    # shellcheck disable=SC2086
    {
      t0=$(now)
      (cd "$work" && XDG_CACHE_HOME="$work/cache" "$cli" stamp $args -r -e .jpg -q tree >/dev/null 2>&1) || true
      t1=$(now)
      sync
      empty_caches
      t2=$(now)
      (cd "$work" && XDG_CACHE_HOME="$work/cache" "$cli" stamp $args -r -e .jpg -q tree >/dev/null 2>&1) || true
      t3=$(now)
    }
    echo "$label $(((t1 - t0) / 1000000)) $(((t3 - t2) / 1000000))"
  done
done | awk '{
  first[$1] += $2; again[$1] += $3; n[$1]++
  firsts[$1] = firsts[$1] " " $2; agains[$1] = agains[$1] " " $3
  if (!($1 in seen)) { seen[$1] = 1; order[++count] = $1 }
} END {
  printf "| configuration | first run (ms) | re-run (ms) | ratio | first runs | re-runs |\n"
  printf "|---|---:|---:|---:|---|---|\n"
  for (i = 1; i <= count; i++) {
    k = order[i]
    printf "| %s | %.0f | %.0f | %.2f |%s |%s |\n", k, first[k] / n[k], again[k] / n[k],
      first[k] / again[k], firsts[k], agains[k]
  }
}'
