#!/usr/bin/env bash
# Sets up what is missing, builds under AddressSanitizer and
# UndefinedBehaviorSanitizer, fuzzes the reader with a fixed number of inputs
# from a fixed seed (the same inputs on every machine, about a minute), and
# runs every test.
#
# The sample corpus is $DORVANE_CORPUS (or the older $DORVANE_CORPUS_DIR),
# else ../shared/corpus beside the clone. A clone without it still passes:
# the tests that read the corpus (each has "Corpus" in its name; run by hand
# without it, each skips itself) are left out, the robustness tests cut and
# flip the project's own seed files, fuzzing starts from those seeds, and
# one line says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# Every C++ file as .clang-format lays it out (run clang-format -i on the
# files named).
mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if ! report=$(clang-format --dry-run --Werror --style=file "${sources[@]}" 2>&1); then
  echo "test.sh: not formatted by clang-format:" >&2
  sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/  \1/p' <<<"$report" | sort -u >&2
  exit 1
fi

corpus=${DORVANE_CORPUS:-${DORVANE_CORPUS_DIR:-../shared/corpus}}
without_corpus=()
if [ -d "$corpus" ]; then
  DORVANE_CORPUS=$(cd "$corpus" && pwd)
  export DORVANE_CORPUS
elif [ -n "${DORVANE_CORPUS:-}${DORVANE_CORPUS_DIR:-}" ]; then
  echo "test.sh: the sample corpus named in the environment is no directory: $corpus" >&2
  exit 1
else
  without_corpus=(--exclude-regex Corpus)
  export DORVANE_CORPUS_NOTED=1
fi
jobs=$(nproc)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORVANE_SANITIZE=ON \
  -DDORVANE_WERROR=ON -DDORVANE_BUILD_BENCH=ON >/dev/null
cmake --build build-asan -j "$jobs"

# The optimiser's analyses give GCC warnings a Debug build never sees: every
# target built once more as Release, with warnings as errors (compiled only;
# the tests run in the sanitizer build).
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DDORVANE_WERROR=ON -DDORVANE_BUILD_BENCH=ON >/dev/null
cmake --build build-release -j "$jobs"

# The fuzz target over the reader, from the project's seeds, the kept
# regression inputs and the sample corpus: 8000 inputs from seed 1, the same
# on every machine, so that a finding fails every machine alike (a crash,
# leak, hang or large allocation fails the run). Long campaigns are
# scripts/fuzz-campaign.sh.
bash scripts/fuzz.sh "${DORVANE_FUZZ_RUNS:-8000}" 2>&1 | tail -n 60

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if [ ${#without_corpus[@]} -gt 0 ]; then
  echo "test.sh: no sample corpus at $corpus (set DORVANE_CORPUS): the corpus tests are skipped, fuzzing started from fuzz/seeds and tests/regress"
fi
ctest --test-dir build-asan --output-on-failure -j "$jobs" "${without_corpus[@]}"

# The run reads files on several threads: the engine tests again under
# ThreadSanitizer, which cannot be combined with AddressSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORVANE_TSAN=ON \
  -DDORVANE_WERROR=ON -DDORVANE_BUILD_GUI=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target engine_tests
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan.supp" build-tsan/bin/engine_tests --gtest_brief=1 \
  ${without_corpus:+--gtest_filter=-*Corpus*}

# The installed tree passes the desktop validators, and the Debian package
# passes lintian, installs and runs (a Release build of the two programs).
bash scripts/package.sh --install-check
