#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, the build with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
jobs=$(nproc)

build_and_test() {
  local dir=$1; shift
  cmake -S "$root" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" --timeout 600)
}

build_and_test "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
build_and_test "$root/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DWAVEPICK_SANITIZE=ON -DWAVEPICK_BENCH=OFF

if [ -x "$root/scripts/fuzz.sh" ]; then
  "$root/scripts/fuzz.sh" 60
fi
