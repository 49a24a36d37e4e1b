# Shared by the benchmark scripts (sourced, not run): the program under test,
# the scratch directory, the tree of sample copies and the median of runs.

# Where the repository is, and the sample corpus beside it.
bench_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_corpus=${DORVANE_CORPUS:-$bench_repo/../shared/corpus}

# Prints the dorvane-cli to measure: $DORVANE_CLI when set, else one built
# now in Release without sanitizers (build-engine-rel).
bench_cli() {
  if [ -n "${DORVANE_CLI:-}" ]; then
    echo "$DORVANE_CLI"
    return
  fi
  # Chained: a command substitution does not stop at a failure by itself.
  cmake -S "$bench_repo" -B "$bench_repo/build-engine-rel" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DDORVANE_SANITIZE=OFF -DDORVANE_BUILD_GUI=OFF -DDORVANE_BUILD_TESTS=OFF >/dev/null &&
    cmake --build "$bench_repo/build-engine-rel" --target dorvane-cli >/dev/null &&
    echo "$bench_repo/build-engine-rel/bin/dorvane-cli"
}

# Sets `work` to the scratch directory ($WORK, else a new one under /tmp
# named after NAME), removed when the script ends.
bench_work_dir() {
  work=${WORK:-$(mktemp -d "/tmp/$1.XXXXXX")}
  mkdir -p "$work"
  # KEEP=1 leaves the work behind (the tree and its caches), for a profile.
  if [ -z "${KEEP:-}" ]; then trap 'rm -rf "$work"' EXIT; fi
}

# Makes DIR hold N copies of the sample JPEGs (corpus cameras/*.jpg and
# peers/*.jpg, taken in turn) in folders of 50, twenty folders to a group
# (DIR/g000/f00/img_000000.jpg ...), each writable by its owner and with one
# known old modification time, 946684801 (2000-01-01 00:00:01 UTC).
bench_make_tree() {
  python3 - "$bench_corpus" "$1" "$2" "$(basename "$0" .sh)" <<'PY'
import os, sys, glob
corpus, top, n, script = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
samples = sorted(glob.glob(os.path.join(corpus, "cameras", "*.jpg")) +
                 glob.glob(os.path.join(corpus, "peers", "*.jpg")))
if not samples:
    sys.exit("%s: no sample JPEGs under %s" % (script, corpus))
data = [open(p, "rb").read() for p in samples]
for i in range(n):
    d = os.path.join(top, "g%03d" % (i // 1000), "f%02d" % (i // 50 % 20))
    if i % 50 == 0:
        os.makedirs(d, exist_ok=True)
    p = os.path.join(d, "img_%06d.jpg" % i)
    with open(p, "wb") as f:
        f.write(data[i % len(data)])
    os.chmod(p, 0o644)
    os.utime(p, (946684801, 946684801))
print("%s: %d samples" % (script, len(samples)), file=sys.stderr)
PY
}

# The median of the numbers on standard input (separated by blanks or line
# ends), printed as given; the lower middle one of an even count.
bench_median() {
  tr -s ' \t' '\n\n' | grep -v '^$' | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'
}
