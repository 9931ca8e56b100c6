#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, the build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

passed=0
failed=0

build_and_test() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600) | tee "$dir/ctest-summary.log"
  # ctest's own closing line: "100% tests passed, 0 tests failed out of 875".
  local summary total failures
  summary=$(grep -E 'tests failed out of [0-9]+' "$dir/ctest-summary.log" | tail -n 1)
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  failures=$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$summary")
  passed=$((passed + total - failures))
  failed=$((failed + failures))
}

build_and_test "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_and_test "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DWAVEPICK_SANITIZE=ON -DWAVEPICK_BENCH=OFF

if [ -x "$root/scripts/fuzz.sh" ]; then
  "$root/scripts/fuzz.sh" 60
fi

echo "tests: $passed passed, $failed failed"
