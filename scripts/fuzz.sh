#!/usr/bin/env bash
# Builds the libFuzzer target over the metadata reader and runs it for
# SECONDS in all (default 60), starting from the project's own seeds
# (fuzz/seeds/, one small file per container, written by fuzz/make_seeds.py),
# the kept regression inputs (tests/regress/) and, when it is there, the
# sample corpus ($DORVANE_CORPUS, else ../shared/corpus). A crash, leak,
# timeout (5 s) or an allocation over 256 MB stops the run with exit status 1
# and leaves the input under build-fuzz/artifacts/.
#   usage: scripts/fuzz.sh [SECONDS]
# DORVANE_FUZZ_SEED fixes the fuzzer's seed (CI sets it, so that a run
# tests the same inputs each time and cannot fail by chance).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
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
cmake --build "$build" --target read_image_fuzzer

# A smaller quarantine than AddressSanitizer's default 256 MB, so that the
# memory limit measures what the reader holds, not what it freed lately.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:detect_leaks=1}

# The first directory collects what the run finds; the others are read only.
mkdir -p "$build/fuzz-corpus" "$build/artifacts"
exec "$build/bin/read_image_fuzzer" "$build/fuzz-corpus" "${seeds[@]}" \
  -max_total_time="$seconds" -rss_limit_mb=256 -timeout=5 \
  -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
  ${DORVANE_FUZZ_SEED:+-seed="$DORVANE_FUZZ_SEED"}
