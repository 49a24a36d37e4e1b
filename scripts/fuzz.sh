#!/usr/bin/env bash
# Builds the libFuzzer target over the metadata reader and runs a fixed number
# of inputs (RUNS, default 8000) from a fixed random seed (DORVANE_FUZZ_SEED,
# default 1), starting from the project's own seeds (fuzz/seeds/, one small
# file per container, written by fuzz/make_seeds.py), the kept regression
# inputs (tests/regress/, each first run whole) and, when it is there, the
# sample corpus ($DORVANE_CORPUS, else ../shared/corpus). A crash, leak, hang
# (30 s) or an allocation over 256 MB stops the run with a non-zero exit
# status and leaves the input under build-fuzz/artifacts/.
#   usage: scripts/fuzz.sh [RUNS]
# The same inputs are run on every machine, so a finding fails every machine
# alike: nothing here depends on the clock (the hang limit is a safety net
# far above the milliseconds an input takes), on where the system put the
# program in memory, or on the order a file system lists its files in. The
# seeds are handed over as one sorted list (libFuzzer runs them shuffled by
# the seed and then by size, and several seeds share a size); the directory
# the run collects into starts empty and is never re-read while the run goes
# on; the program (read_image_fuzzer_fixed) is built without the hooks that
# turn compared values into words to try (some are addresses) and without the
# reward for a deeper stack (which the stack's alignment moves), and takes no
# such words (-use_cmp=0); the allocator's caches are never purged by the
# clock; and the reader sees UTC as the local zone (a movie's date is local
# wall-clock time). Inputs stay within 4 KiB (the seeds are smaller; longer
# samples are cut), which keeps the step near a minute. Longer, time-boxed
# campaigns that keep what they find are scripts/fuzz-campaign.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-8000}
build=${DORVANE_FUZZ_BUILD:-build-fuzz}
corpus=${DORVANE_CORPUS:-${DORVANE_CORPUS_DIR:-../shared/corpus}}
seeds=(fuzz/seeds tests/regress)
if [ -d "$corpus" ]; then
  seeds+=("$corpus/peers" "$corpus/cameras" "$corpus/wide")
elif [ -z "${DORVANE_CORPUS_NOTED:-}" ]; then  # test.sh says it once for the whole run
  echo "fuzz.sh: no sample corpus at $corpus: seeding from ${seeds[*]} only"
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDORVANE_BUILD_FUZZ=ON -DDORVANE_SANITIZE=OFF -DDORVANE_BUILD_GUI=OFF \
  -DDORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target read_image_fuzzer_fixed

# A smaller quarantine than AddressSanitizer's default 256 MB, so that the
# memory limit measures what the reader holds, not what it freed lately.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:detect_leaks=1}
export TZ=UTC
unset DORVANE_FUZZ_EXTENSIONS  # every container class, as on every machine

# The kept inputs whole first: the run below cuts every input at 4 KiB.
mkdir -p "$build/artifacts"
mapfile -t kept < <(find tests/regress -type f ! -name '*.md' | LC_ALL=C sort)
"$build/bin/read_image_fuzzer_fixed" -rss_limit_mb=256 -timeout=30 \
  -artifact_prefix="$build/artifacts/" "${kept[@]}"

# The first directory collects what the run finds: emptied, so that a second
# run starts where the first did.
rm -rf "$build/fuzz-corpus"
mkdir -p "$build/fuzz-corpus"
# The seeds in one list: directory after directory, each sorted by the names
# below it, so that where the clone or the corpus lies changes nothing.
inputs=()
for dir in "${seeds[@]}"; do
  while IFS= read -r file; do
    inputs+=("$dir/${file#./}")
  done < <(cd "$dir" && find . -type f ! -name '*.md' | LC_ALL=C sort)
done
(IFS=,; echo "${inputs[*]}") >"$build/fuzz-seeds"
exec "$build/bin/read_image_fuzzer_fixed" "$build/fuzz-corpus" -seed_inputs=@"$build/fuzz-seeds" \
  -runs="$runs" -seed="${DORVANE_FUZZ_SEED:-1}" -use_cmp=0 -use_value_profile=0 -reload=0 \
  -purge_allocator_interval=-1 -max_len=4096 -rss_limit_mb=256 -timeout=30 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1
