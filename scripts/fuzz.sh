#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer), seeds them with the module writers' modules
# and runs them for SECONDS seconds in all (default 60): half for
# load_module on any bytes, half for the ripper on any bytes as an
# archive's member. Exits non-zero on any report.
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ not found, fuzzing skipped" >&2
  exit 0
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWAVEPICK_FUZZ=ON -DWAVEPICK_SANITIZE=ON -DWAVEPICK_BENCH=OFF -DWAVEPICK_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" -j"${WAVEPICK_JOBS:-$(nproc)}" --target load_module_fuzz archive_member_fuzz fuzz_seed_corpus
corpus="$build/fuzz-corpus"
"$build/tests/fuzz_seed_corpus" "$corpus"
cd "$build"
# A UBSan report must fail the run, as a crash does.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# A quarantine of 16 MB keeps freed memory from reuse far longer than one
# input of at most 64 KB lives; ASan's default of 256 MB makes each fork
# of the program (libxmp's helper) fault in fresh pages on every input.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16
first=$((seconds / 2))
for target in load_module_fuzz archive_member_fuzz; do
  # Each target grows a corpus of its own from the same seeds.
  mkdir -p "$build/corpus-$target"
  "$build/tests/$target" -max_total_time="$first" -max_len=65536 -timeout=10 \
    -print_final_stats=1 "$build/corpus-$target" "$corpus"
  first=$((seconds - seconds / 2))
done
