#!/usr/bin/env bash
# The write path's cost in system calls, and a slow network share simulated
# with 1 ms on every open and stat: dorvane-cli against jhead and the bare
# loop.
#
# 1. System calls per stamped file: one first run of dorvane-cli over a fresh
#    copy of N files under `strace -c -f`; the table lists every call with
#    its count and the count per file stamped (sched_yield and futex show
#    whether any thread spins or sleeps on another).
# 2. The share: each tool on a fresh copy under
#      strace --seccomp-bpf -f -e trace=openat,newfstatat,statx,fstat \
#        -e inject=openat,newfstatat,statx,fstat:delay_enter=1000
#    (1 ms before each open and stat; fstat is newfstatat in glibc 2.33 and
#    later), REPS times, seconds and the median; dorvane-cli's ratio against
#    jhead.
#
# usage: bench/share_delay.sh [N]     (default 2000; REPS=3 by default)
# environment: DORVANE_CLI, REPS, WORK (see bench/stamp_compare.sh)
set -euo pipefail

N=${1:-2000}
REPS=${REPS:-3}
source "$(dirname "$0")/lib.sh"
for tool in jhead strace; do
  command -v $tool >/dev/null || { echo "share_delay: needs $tool (scripts/setup.sh)" >&2; exit 1; }
done

cli=$(bench_cli)
bench_work_dir share_delay
export XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
echo "share_delay: building $N files" >&2
bench_make_tree "$work/master" "$N"
fresh() {
  rm -rf "$work/tree" "$work/cache" "$work/state"
  cp -a "$work/master" "$work/tree"
  sync
}

load_before=$(uptime | sed 's/.*load average: //')
# 1. Calls per stamped file.
fresh
(cd "$work" && strace -c -f -o "$work/calls.txt" "$cli" stamp -r -e .jpg -q tree >/dev/null 2>&1) ||
  true
# Files whose time the run changed from the tree's one old time.
stamped=$(find "$work/tree" -type f -name '*.jpg' -printf '%Ts\n' | grep -vc '^946684801$' || true)
echo
echo "System calls of one first run over $N files (strace -c -f), per stamped file ($stamped):"
echo
echo "| call | calls | per file |"
echo "|---|---:|---:|"
# strace -c: "% time, seconds, usecs/call, calls, [errors], syscall".
awk -v n="$stamped" '/^ *[0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+/ {
    printf "| %s | %d | %.2f |\n", $NF == "total" ? "**all**" : $NF, $4, $4 / (n > 0 ? n : 1) }' \
  "$work/calls.txt"

# 2. The share.
delay=(strace --seccomp-bpf -f -qq -o /dev/null -e trace=openat,newfstatat,statx,fstat
  -e inject=openat,newfstatat,statx,fstat:delay_enter=1000)
time_tool() {
  local runs=()
  for ((rep = 0; rep < REPS; rep++)); do
    fresh
    local start end
    start=$(date +%s%N)
    (cd "$work" && "${delay[@]}" "$@" >/dev/null 2>&1) || true
    end=$(date +%s%N)
    runs+=("$(awk -v ns=$((end - start)) 'BEGIN {printf "%.2f", ns / 1e9}')")
  done
  echo "$(printf '%s\n' "${runs[@]}" | bench_median) $(IFS=,; echo "${runs[*]}")"
}
read -r d_s d_runs < <(time_tool "$cli" stamp -r -e .jpg -q tree)
read -r j_s j_runs < <(time_tool sh -c 'find tree -type f -name "*.jpg" -print0 | xargs -0 jhead -q -ft')
load_after=$(uptime | sed 's/.*load average: //')
echo
echo "1 ms before every open and stat, $N files, median of $REPS runs (seconds);"
echo "load average before: $load_before; after: $load_after"
echo
echo "| tool | seconds | every run | dorvane-cli faster by |"
echo "|---|---:|---:|---:|"
printf '| dorvane-cli stamp -r -e .jpg -q | %s | %s | 1.00x |\n' "$d_s" "$d_runs"
printf '| jhead -ft (find + xargs) | %s | %s | %sx |\n' "$j_s" "$j_runs" \
  "$(awk -v a="$j_s" -v b="$d_s" 'BEGIN {printf "%.1f", a / b}')"
