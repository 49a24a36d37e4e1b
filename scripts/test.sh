#!/usr/bin/env bash
# Sets up what is missing, builds under AddressSanitizer and
# UndefinedBehaviorSanitizer, fuzzes the reader for a minute, and runs every
# test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORVANE_SANITIZE=ON \
  -DDORVANE_WERROR=ON -DDORVANE_BUILD_BENCH=ON >/dev/null
cmake --build build-asan -j "$jobs"

# The fuzz target over the reader, from the sample corpus and the kept
# regression inputs (a crash, leak, hang or large allocation fails the run).
DORVANE_FUZZ_SEED=${DORVANE_FUZZ_SEED:-1} bash scripts/fuzz.sh "${DORVANE_FUZZ_SECONDS:-60}" 2>&1 | tail -n 60

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The run reads files on several threads: the engine tests again under
# ThreadSanitizer, which cannot be combined with AddressSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDORVANE_TSAN=ON \
  -DDORVANE_WERROR=ON -DDORVANE_BUILD_GUI=OFF >/dev/null
cmake --build build-tsan -j "$jobs" --target engine_tests
TSAN_OPTIONS=halt_on_error=1 build-tsan/bin/engine_tests --gtest_brief=1
