#!/usr/bin/env bash
# The fuzz targets' speed on one core for small inputs: each runs from an
# empty corpus with inputs of at most MAX_LEN bytes (default 1024) for
# SECONDS seconds (default 10), and libFuzzer's closing figure of
# executions a second is printed in a table. Builds build-fuzz as
# scripts/fuzz.sh does.
set -euo pipefail
seconds=${1:-10}
max_len=${MAX_LEN:-1024}
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWAVEPICK_FUZZ=ON -DWAVEPICK_SANITIZE=ON -DWAVEPICK_BENCH=OFF -DWAVEPICK_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" -j"${WAVEPICK_JOBS:-4}" --target load_module_fuzz archive_member_fuzz >/dev/null
export UBSAN_OPTIONS=halt_on_error=1
# A quarantine of 16 MB keeps freed memory from reuse far longer than one
# input of at most 64 KB lives; ASan's default of 256 MB makes each fork
# of the program (libxmp's helper) fault in fresh pages on every input.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=16
printf '%-22s %10s %14s\n' target executions "per second"
for target in load_module_fuzz archive_member_fuzz; do
  corpus=$(mktemp -d)
  line=$("$build/tests/$target" -max_total_time="$seconds" -max_len="$max_len" -seed=1 "$corpus" 2>&1 |
         grep -E '^#[0-9]+[[:space:]]+DONE' | tail -n 1)
  rm -rf "$corpus"
  runs=$(sed -E 's/^#([0-9]+).*/\1/' <<<"$line")
  rate=$(sed -E 's/.*exec\/s: ([0-9]+).*/\1/' <<<"$line")
  printf '%-22s %10s %14s\n' "$target" "$runs" "$rate"
done
