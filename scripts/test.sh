#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, the build with
# AddressSanitizer and UndefinedBehaviorSanitizer, a Release build (which
# must compile cleanly too), and the fuzz target. Warnings are errors in all
# of them. A failing test does not stop the later builds; the last line sums
# up the tests of both test builds, and the exit status is 1 when any failed.
# WAVEPICK_JOBS sets the number of parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=${WAVEPICK_JOBS:-$(nproc)}
export WAVEPICK_JOBS=$jobs

passed=0
failed=0
skipped=0
failed_builds=()

# False when the build fails; the folder's name is kept for the last line.
build() {
  local dir=$1; shift
  if cmake -S "$root" -B "$dir" -DWAVEPICK_WERROR=ON "$@" >/dev/null && cmake --build "$dir" -j"$jobs"; then
    return 0
  fi
  echo "test.sh: the build in $dir failed" >&2
  failed_builds+=("$(basename "$dir")")
  return 1
}

build_and_test() {
  local dir=$1; shift
  build "$dir" "$@" || return 0
  local log="$dir/ctest-summary.log"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600) 2>&1 | tee "$log" || true
  # ctest closes with "100% tests passed, 0 tests failed out of 875" and
  # counts skipped tests among the passed ones; it lists them as
  # "  12 - Suite.Name (Skipped)" under "The following tests did not run".
  local summary total failures skips
  summary=$(grep -E 'tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -z "$summary" ]; then
    echo "test.sh: no ctest summary in $log" >&2
    failed=$((failed + 1))
    return
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  failures=$(sed -E 's/.*, ([0-9]+) tests failed.*/\1/' <<<"$summary")
  skips=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
  passed=$((passed + total - failures - skips))
  failed=$((failed + failures))
  skipped=$((skipped + skips))
}

build_and_test "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_and_test "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DWAVEPICK_SANITIZE=ON -DWAVEPICK_BENCH=OFF
build "$root/build-release" -DCMAKE_BUILD_TYPE=Release || true

fuzz_status=0
if [ -x "$root/scripts/fuzz.sh" ]; then
  "$root/scripts/fuzz.sh" 60 || fuzz_status=$?
  [ $fuzz_status -eq 0 ] || echo "test.sh: fuzzing failed with status $fuzz_status" >&2
fi

summary="tests: $passed passed, $failed failed, $skipped skipped"
if [ ${#failed_builds[@]} -gt 0 ]; then
  summary+="; the build failed in: ${failed_builds[*]}"
fi
[ $fuzz_status -eq 0 ] || summary+="; fuzzing failed with status $fuzz_status"
echo "$summary"
[ $failed -eq 0 ] && [ ${#failed_builds[@]} -eq 0 ] && [ $fuzz_status -eq 0 ]
