#!/usr/bin/env bash
# Stamping a directory tree: dorvane-cli against jhead, exiv2 and exiftool.
#
# Builds a tree of N copies of the sample JPEGs (corpus cameras/ and
# peers/*.jpg) in nested folders, then times each tool on a fresh copy of the
# tree, one after the other in this one run:
#   dorvane-cli stamp -r -e .jpg -q TREE      (files read on 8 threads)
#   dorvane-cli stamp -j 1 -r -e .jpg -q TREE (one file after another)
#   dorvane-cli stamp again over a copy it has stamped already (the re-run,
#              with the cache of dates the first run left)
#   jhead -ft FILES...                        (file list from find, via xargs)
#   exiv2 -T rename FILES...                  (file list from find, via xargs)
#   exiftool -r -ext jpg '-FileModifyDate<DateTimeOriginal' TREE
#   bare loop: a small C program that walks the tree and per file opens it,
#              reads 64 KiB once, closes it and sets its time with utimensat
#   bare loop on 16 threads: the same work, the walk first, then the files
#              shared out one at a time to 16 threads
#   the run's own calls alone on 16 threads: the system calls a run makes
#              per file (open, fstat, pread, fstat, futimens, fstat, close)
#              with no parsing, journal or rows: the floor of this design
# and checks that every peer sets the same modification time as dorvane-cli
# for each file both of them set (dorvane keeps the two-second resolution of
# the packed date, so an odd second of a peer is compared one second lower).
# Prints a Markdown table: files per second (median of REPS runs, and every
# run), peak memory (maximum resident set size from /usr/bin/time -v),
# agreement; then the system calls of a first run and of a re-run of
# dorvane-cli (strace -f), and the files each opened for writing, counted by
# inotify (IN_CLOSE_WRITE): an open or a close made through io_uring is no
# system call of its own, so strace does not see it. The load
# average is printed before and after: other work on the machine moves the
# figures.
#
# CACHE=cold empties the page cache, the dentries and the inodes before every
# timed run (sync; echo 3 > /proc/sys/vm/drop_caches; needs root). Where that
# is refused the script says so and evicts instead every file and directory of
# the tree from the page cache with posix_fadvise(POSIX_FADV_DONTNEED), which
# leaves the inodes cached and so is warmer than a real cold start.
#
# usage: bench/stamp_compare.sh [N]      (default 20000; REPS=3 by default)
# environment: DORVANE_CLI (a dorvane-cli to use instead of building
# build-engine-rel), REPS, CACHE (warm or cold, default warm), EXIFTOOL_FILES
# (default 2000: exiftool is timed on that part of the tree only, once), WORK
# (scratch directory, default under /tmp).
set -euo pipefail

N=${1:-20000}
REPS=${REPS:-3}
CACHE=${CACHE:-warm}
source "$(dirname "$0")/lib.sh"

# The peers and the measuring tools, from Debian.
need=()
command -v jhead >/dev/null || need+=(jhead)
command -v exiv2 >/dev/null || need+=(exiv2)
command -v exiftool >/dev/null || need+=(libimage-exiftool-perl)
command -v strace >/dev/null || need+=(strace)
[ -x /usr/bin/time ] || need+=(time)
command -v cc >/dev/null || need+=(gcc)
if [ ${#need[@]} -gt 0 ]; then
  echo "stamp_compare: installing ${need[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null ||
    { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null; }
fi

cli=$(bench_cli)
bench_work_dir stamp_compare
# dorvane-cli keeps a cache of the dates it read: every fresh copy starts
# without one (as a library never seen), and a re-run finds the first run's.
export XDG_CACHE_HOME="$work/cache"

# The bare loop: the least work any such tool has to do per file.
cat >"$work/bare.c" <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
static char buffer[65536];
static int visit(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st; (void)ftw;
  size_t n = strlen(path);
  if (type != FTW_F || n < 4 || strcasecmp(path + n - 4, ".jpg") != 0) return 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  if (got > 0) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
    utimensat(AT_FDCWD, path, times, 0);
  }
  return 0;
}
int main(int argc, char** argv) { return argc > 1 ? nftw(argv[1], visit, 64, FTW_PHYS) : 2; }
EOF
cc -O2 -o "$work/bare" "$work/bare.c"

# The same per-file work on 16 threads: the walk first, then each thread
# takes the next file of the list.
cat >"$work/bare16.c" <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
static char** paths;
static size_t count, capacity;
static atomic_size_t next;
static int visit(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st; (void)ftw;
  size_t n = strlen(path);
  if (type != FTW_F || n < 4 || strcasecmp(path + n - 4, ".jpg") != 0) return 0;
  if (count == capacity) {
    capacity = capacity ? 2 * capacity : 1024;
    paths = realloc(paths, capacity * sizeof *paths);
  }
  paths[count++] = strdup(path);
  return 0;
}
static void* work(void* unused) {
  (void)unused;
  static _Thread_local char buffer[65536];
  for (size_t i; (i = atomic_fetch_add(&next, 1)) < count;) {
    int fd = open(paths[i], O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t got = read(fd, buffer, sizeof buffer);
    close(fd);
    if (got > 0) {
      struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
      utimensat(AT_FDCWD, paths[i], times, 0);
    }
  }
  return NULL;
}
int main(int argc, char** argv) {
  if (argc < 2 || nftw(argv[1], visit, 64, FTW_PHYS) != 0) return 2;
  pthread_t threads[16];
  for (int t = 0; t < 16; t++) pthread_create(&threads[t], NULL, work, NULL);
  for (int t = 0; t < 16; t++) pthread_join(threads[t], NULL);
  return 0;
}
EOF
cc -O2 -pthread -o "$work/bare16" "$work/bare16.c"

# The system calls a run makes for each file, and nothing else, on 16
# threads: the floor of what the run asks of the kernel. The walk lists each
# folder (the listing's d_type, no status per entry); then per file: open
# (not following a link, no blocking, no controlling terminal), fstat,
# pread of 8 KiB and, where those bytes hold a date in EXIF's form, fstat,
# futimens and fstat again; close. No parsing, no journal, no rows: it stamps
# a few files more than a run (any date-shaped text counts), and prints how
# many on stderr.
cat >"$work/floor16.c" <<'EOF'
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
static char** paths;
static size_t count, capacity;
static atomic_size_t next, stamped;
static void walk(const char* folder) {
  DIR* dir = opendir(folder);
  if (dir == NULL) return;
  for (struct dirent* e; (e = readdir(dir)) != NULL;) {
    if (e->d_name[0] == '.') continue;
    size_t n = strlen(e->d_name);
    char* path = malloc(strlen(folder) + n + 2);
    sprintf(path, "%s/%s", folder, e->d_name);
    if (e->d_type == DT_DIR) {
      walk(path);
      free(path);
    } else if (e->d_type == DT_REG && n >= 4 && strcasecmp(e->d_name + n - 4, ".jpg") == 0) {
      if (count == capacity) {
        capacity = capacity ? 2 * capacity : 1024;
        paths = realloc(paths, capacity * sizeof *paths);
      }
      paths[count++] = path;
    } else {
      free(path);
    }
  }
  closedir(dir);
}
/* Whether the bytes hold a date as EXIF writes it: "dddd:dd:dd dd:dd:dd". */
static int has_date(const char* p, ssize_t n) {
  static const char shape[] = "dddd:dd:dd dd:dd:dd";
  for (ssize_t i = 0; i + 19 <= n; i++) {
    int k = 0;
    for (; k < 19; k++) {
      char c = p[i + k];
      if (shape[k] == 'd' ? (c < '0' || c > '9') : c != shape[k]) break;
    }
    if (k == 19) return 1;
  }
  return 0;
}
static void* work(void* unused) {
  (void)unused;
  static _Thread_local char buffer[8192];
  for (size_t i; (i = atomic_fetch_add(&next, 1)) < count;) {
    int fd = open(paths[i], O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat st;
    ssize_t got = fstat(fd, &st) == 0 ? pread(fd, buffer, sizeof buffer, 0) : -1;
    if (got > 0 && has_date(buffer, got) && fstat(fd, &st) == 0) {
      struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
      if (futimens(fd, times) == 0 && fstat(fd, &st) == 0) atomic_fetch_add(&stamped, 1);
    }
    close(fd);
  }
  return NULL;
}
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  walk(argv[1]);
  pthread_t threads[16];
  for (int t = 0; t < 16; t++) pthread_create(&threads[t], NULL, work, NULL);
  for (int t = 0; t < 16; t++) pthread_join(threads[t], NULL);
  fprintf(stderr, "%zu\n", (size_t)stamped);
  return 0;
}
EOF
cc -O2 -pthread -o "$work/floor16" "$work/floor16.c"

# Evicts every file and directory of a tree from the page cache, for when the
# caches cannot be dropped.
cat >"$work/evict.c" <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>
static int visit(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st; (void)ftw; (void)type;
  int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
  }
  return 0;
}
int main(int argc, char** argv) { return argc > 1 ? nftw(argv[1], visit, 64, FTW_PHYS) : 2; }
EOF
cc -O2 -o "$work/evict" "$work/evict.c"

# Counts the files of a tree that a command opens for writing: inotify's
# IN_CLOSE_WRITE on every directory of the tree, however the file was opened
# (a system call or io_uring). Prints the count, or "overflow" when the
# kernel dropped events.
cat >"$work/closewrites.c" <<'EOF'
#define _GNU_SOURCE
#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
static int watcher;
static int watch(const char* path, const struct stat* st, int type, struct FTW* ftw) {
  (void)st; (void)ftw;
  if (type == FTW_D) inotify_add_watch(watcher, path, IN_CLOSE_WRITE);
  return 0;
}
static long count;
static int overflow;
static void drain(void) {
  char buffer[65536] __attribute__((aligned(__alignof__(struct inotify_event))));
  ssize_t n;
  while ((n = read(watcher, buffer, sizeof buffer)) > 0) {
    for (char* p = buffer; p < buffer + n;) {
      struct inotify_event* e = (struct inotify_event*)p;
      if (e->mask & IN_Q_OVERFLOW) overflow = 1;
      if (e->mask & IN_CLOSE_WRITE) count++;
      p += sizeof *e + e->len;
    }
  }
}
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  watcher = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watcher < 0 || nftw(argv[1], watch, 64, FTW_PHYS) != 0) return 2;
  pid_t child = fork();
  if (child == 0) {
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status;
  while (waitpid(child, &status, WNOHANG) == 0) {
    struct pollfd p = {watcher, POLLIN, 0};
    poll(&p, 1, 50);
    drain();
  }
  drain();
  if (overflow) puts("overflow"); else printf("%ld\n", count);
  return 0;
}
EOF
cc -O2 -o "$work/closewrites" "$work/closewrites.c"

# In cold mode, how the caches are emptied is settled once, here: run_tool
# runs in a subshell (read from a process substitution), so what it set would
# never reach the table's heading.
cold_how=""
if [ "$CACHE" = cold ]; then
  sync
  if { echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null; then
    cold_how="sync; echo 3 > /proc/sys/vm/drop_caches"
  else
    echo "stamp_compare: the caches cannot be dropped here; evicting the tree with posix_fadvise" >&2
    cold_how="posix_fadvise(POSIX_FADV_DONTNEED) over every file and directory"
  fi
fi

# Before each timed run in cold mode: nothing of the tree left in memory.
empty_caches() {
  [ "$CACHE" = cold ] || return 0
  sync
  case $cold_how in
    sync*) echo 3 >/proc/sys/vm/drop_caches ;;
    *) "$work/evict" "$work/tree" ;;
  esac
}

# The master tree: N copies in folders of 50, twenty folders to a group, all
# with one known old modification time.
echo "stamp_compare: building $N files" >&2
bench_make_tree "$work/master" "$N"

# Runs one tool on fresh copies, REPS times (once for exiftool); the tool
# handles COUNT files. With PRERUN=1 the tool first runs once, untimed, on
# each copy (the timed run is then a re-run). Leaves the last copy in
# $work/result-NAME and prints "files_per_second peak_kib rate,rate,...".
run_tool() {
  local name=$1 count=$2
  shift 2
  local rates=() peak=0 reps=$REPS
  [ "$name" = exiftool ] && reps=1
  for ((rep = 0; rep < reps; rep++)); do
    rm -rf "$work/tree" "$work/cache"
    cp -a "$work/master" "$work/tree"
    if [ "${PRERUN:-0}" = 1 ]; then (cd "$work" && "$@" >/dev/null 2>&1) || true; fi
    sync
    empty_caches
    local start end kib
    start=$(date +%s%N)
    (cd "$work" && /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt") || true
    end=$(date +%s%N)
    kib=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
    if ((kib > peak)); then peak=$kib; fi
    rates+=("$(awk -v n="$count" -v ns=$((end - start)) 'BEGIN {printf "%.0f", n / (ns / 1e9)}')")
  done
  rm -rf "$work/result-$name"
  mv "$work/tree" "$work/result-$name"
  local median
  median=$(printf '%s\n' "${rates[@]}" | bench_median)
  echo "$median $peak $(IFS=,; echo "${rates[*]}")"
}

# "path<TAB>mtime seconds" for every file of a result tree.
mtimes() { (cd "$work/result-$1" && find . -type f -printf '%p\t%Ts\n' | LC_ALL=C sort); }

load_before=$(uptime | sed 's/.*load average: //')
echo "stamp_compare: dorvane-cli (load $load_before)" >&2
read -r d_rate d_peak d_runs < <(run_tool dorvane "$N" "$cli" stamp -r -e .jpg -q tree)
mtimes dorvane >"$work/m-dorvane"
sentinel=946684801
d_set=$(awk -F'\t' -v s=$sentinel '$2 != s' "$work/m-dorvane" | wc -l)

declare -A rate peak runs agree
tool_row() {
  local name=$1 count=$2
  shift 2
  echo "stamp_compare: $name" >&2
  read -r "rate[$name]" "peak[$name]" "runs[$name]" < <(run_tool "$name" "$count" "$@")
  mtimes "$name" >"$work/m-$name"
  # Files both set; of those, how many agree (dorvane's time equals the
  # peer's with an odd second dropped to the even one below).
  agree[$name]=$(LC_ALL=C join -t $'\t' "$work/m-dorvane" "$work/m-$name" |
    awk -F'\t' -v s=$sentinel '$2 != s && $3 != s {both++; if ($2 == $3 - $3 % 2) same++}
      END {printf "%d/%d", same, both}')
}
tool_row dorvane-j1 "$N" "$cli" stamp -j 1 -r -e .jpg -q tree
PRERUN=1 tool_row dorvane-again "$N" "$cli" stamp -r -e .jpg -q tree
tool_row jhead "$N" sh -c 'find tree -type f -name "*.jpg" -print0 | xargs -0 jhead -q -ft'
tool_row exiv2 "$N" sh -c 'find tree -type f -name "*.jpg" -print0 | xargs -0 exiv2 -T rename'
# exiftool copies tags at some tens of files per second: it runs once, on the
# first EXIFTOOL_FILES files (whole groups of 1,000).
groups=$(((${EXIFTOOL_FILES:-2000} + 999) / 1000))
max_groups=$(((N + 999) / 1000))
((groups > max_groups)) && groups=$max_groups
exiftool_dirs=()
for ((g = 0; g < groups; g++)); do exiftool_dirs+=("$(printf 'tree/g%03d' "$g")"); done
exiftool_count=$((groups * 1000 < N ? groups * 1000 : N))
tool_row exiftool "$exiftool_count" exiftool -q -q -r -ext jpg '-FileModifyDate<DateTimeOriginal' \
  "${exiftool_dirs[@]}"
tool_row bare "$N" "$work/bare" tree
tool_row bare16 "$N" "$work/bare16" tree
tool_row floor16 "$N" "$work/floor16" tree

# The system calls of a first run and of a re-run on one fresh copy (not
# timed: strace slows every call), then, on another copy, the files opened
# for writing by each of the two runs.
rm -rf "$work/tree" "$work/cache"
cp -a "$work/master" "$work/tree"
for pass in first again; do
  (cd "$work" && strace -f -qq -o "$work/strace-$pass.txt" \
    "$cli" stamp -r -e .jpg -q tree >/dev/null 2>&1) || true
done
rm -rf "$work/tree" "$work/cache"
cp -a "$work/master" "$work/tree"
declare -A written
for pass in first again; do
  written[$pass]=$(cd "$work" && "$work/closewrites" tree "$cli" stamp -r -e .jpg -q tree)
done
load_after=$(uptime | sed 's/.*load average: //')

cpu=$(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)
case $CACHE in
  cold) cache_text="caches emptied before every timed run ($cold_how)" ;;
  *) cache_text="warm page cache" ;;
esac
echo
echo "N = $N files ($(du -sh "$work/master" | cut -f1)), median of $REPS runs, $cache_text;"
echo "machine: $(nproc) cores, $cpu; TZ=${TZ:-unset};"
echo "load average before: $load_before; after: $load_after"
echo
echo "| tool | files/s | every run | dorvane-cli faster by | peak memory | same time as dorvane-cli |"
echo "|---|---:|---:|---:|---:|---:|"
mib() { awk -v k="$1" 'BEGIN {printf "%.1f MB", k / 1024}'; }
printf '| dorvane-cli stamp -r -e .jpg -q | %s | %s | 1.00x | %s | (sets %s) |\n' \
  "$d_rate" "$d_runs" "$(mib "$d_peak")" "$d_set"
for name in dorvane-j1 dorvane-again jhead exiv2 exiftool bare bare16 floor16; do
  case $name in
    dorvane-j1) label="dorvane-cli stamp -j 1 -r -e .jpg -q" ;;
    dorvane-again) label="dorvane-cli stamp -r -e .jpg -q, re-run over its own result" ;;
    jhead) label="jhead -ft (find + xargs)" ;;
    exiv2) label="exiv2 -T rename (find + xargs)" ;;
    exiftool) label="exiftool -r '-FileModifyDate<DateTimeOriginal' ($exiftool_count files, 1 run)" ;;
    bare) label="bare loop (open, read 64 KiB, close, utimensat)" ;;
    bare16) label="bare loop on 16 threads" ;;
    floor16) label="the run's own calls alone on 16 threads (open, fstat, pread 8 KiB, fstat, futimens, fstat, close)" ;;
  esac
  printf '| %s | %s | %s | %sx | %s | %s |\n' "$label" "${rate[$name]}" "${runs[$name]}" \
    "$(awk -v a="$d_rate" -v b="${rate[$name]}" 'BEGIN {printf "%.2f", a / b}')" \
    "$(mib "${peak[$name]}")" \
    "$(case $name in bare* | floor*) echo '-' ;; *) echo "${agree[$name]}" ;; esac)"
done

echo
echo "System calls of dorvane-cli stamp -r -e .jpg -q over one copy (strace -f; io_uring_enter"
echo "hands the kernel a batch of opens, reads or closes at once), and the files it opened for"
echo "writing (inotify IN_CLOSE_WRITE, over another copy):"
echo
echo "| run | all system calls | io_uring_enter | openat | files opened for writing | futimens |"
echo "|---|---:|---:|---:|---:|---:|"
for pass in first again; do
  f="$work/strace-$pass.txt"
  printf '| %s | %s | %s | %s | %s | %s |\n' "$([ $pass = first ] && echo 'first run' || echo 're-run')" \
    "$(grep -vc 'resumed>\|+++\|---' "$f" || true)" "$(grep -c 'io_uring_enter(' "$f" || true)" \
    "$(grep -c 'openat(' "$f" || true)" "${written[$pass]}" "$(grep -c 'utimensat(' "$f" || true)"
done
