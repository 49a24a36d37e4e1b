#!/usr/bin/env bash
# A longer fuzzing campaign than the test command's fixed run of inputs
# (scripts/fuzz.sh): SECONDS (default 1200) for each container class in turn,
# each class read only under its own extensions (DORVANE_FUZZ_EXTENSIONS), no
# single allocation above 64 MB (-malloc_limit_mb=64), every class growing a
# corpus of its own under build-fuzz/campaign/CLASS/. Prints per class the
# time, the executions and the findings (inputs left under
# build-fuzz/campaign/CLASS/artifacts/). Time-boxed, and guided by the values
# the program compares, it explores different inputs on every machine and
# every run: what it finds is fixed and kept in tests/regress/, where the
# tests and the fixed run read it.
#   usage: scripts/fuzz-campaign.sh [SECONDS] [CLASS...]
# A hang is an input that runs past FUZZ_TIMEOUT seconds (default 30): on a
# machine busy with other work a niced fuzzing process can wait seconds for
# the processor, and a shorter limit stops the class on inputs that take a
# tenth of a second alone.
# -rss_limit_mb stays at 256: under AddressSanitizer a process's RSS holds the
# sanitizer's own caches, and a 64 MB limit stops on false alarms. The peak
# RSS of the real program is measured afterwards, on the grown corpus, with
# scripts/peak-rss.sh and a Release build.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-1200}
shift || true
declare -A classes=(
  [jpeg]=.jpg [tiff-raw]=.nef.cr2.rw2.orf.tif [heif]=.heic [raf]=.raf [x3f]=.x3f [crw]=.crw
  [png]=.png [webp]=.webp [jxl]=.jxl [cr3]=.cr3 [movie]=.mov [avif]=.avif
)
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(jpeg tiff-raw heif raf x3f crw png webp jxl cr3 movie avif)
build=${DORVANE_FUZZ_BUILD:-build-fuzz}
corpus=${DORVANE_CORPUS:-../shared/corpus}
seeds=(fuzz/seeds tests/regress)
for dir in "$corpus/peers" "$corpus/cameras" "$corpus/wide"; do [ -d "$dir" ] && seeds+=("$dir"); done

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DDORVANE_BUILD_FUZZ=ON -DDORVANE_SANITIZE=OFF -DDORVANE_BUILD_GUI=OFF \
  -DDORVANE_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target read_image_fuzzer >/dev/null
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=32:detect_leaks=1}

for name in "${names[@]}"; do
  work="$build/campaign/$name"
  mkdir -p "$work/corpus" "$work/artifacts"
  DORVANE_FUZZ_EXTENSIONS=${classes[$name]} "$build/bin/read_image_fuzzer" "$work/corpus" \
    "${seeds[@]}" -max_total_time="$seconds" -malloc_limit_mb=64 -rss_limit_mb=256 \
    -timeout="${FUZZ_TIMEOUT:-30}" -artifact_prefix="$work/artifacts/" -print_final_stats=1 >"$work/log" 2>&1
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/log" | grep -o '[0-9]*$')
  # Crashes, leaks, hangs and allocations past the limit stop the class;
  # libFuzzer also keeps inputs that took long once (slow-unit-*), which on a
  # busy machine are mostly waits for the processor: listed apart, to be
  # timed alone.
  found=$(find "$work/artifacts" -type f ! -name 'slow-unit-*' | wc -l)
  slow=$(find "$work/artifacts" -type f -name 'slow-unit-*' | wc -l)
  echo "$name (${classes[$name]}): ${seconds} s, ${runs:-?} executions, $found findings, $slow slow inputs"
done
