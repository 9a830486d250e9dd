#!/usr/bin/env bash
# Builds and runs every test: the Release build, the AddressSanitizer + UndefinedBehaviorSanitizer
# build, the ThreadSanitizer build of the concurrency tests, then the Windows DLL (MinGW-w64 cross
# build) with its tests under wine; then runs each fuzz target for a minute (clang 14, libFuzzer).
# First of all, every C++ source is checked against .clang-format.
# After the Release build, the consumer example is built against the installed package and through
# add_subdirectory, and run.
set -euo pipefail
cd "$(dirname "$0")/.."

# chromium: the picture tests render SVGs in a real browser. qemu-user: the golden tests run once more
# on an emulated processor without AVX.
scripts/install-deps.sh g++-mingw-w64-x86-64 libz-mingw-w64-dev wine64 wine clang-14 libclang-rt-14-dev clang-format-14 chromium qemu-user

echo "=== format ==="
scripts/format-check.sh

# Builds use every core unless the caller chose otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

# Every failed check ends in a breakpoint trap; death tests would otherwise leave a core file each.
ulimit -c 0

for preset in release asan tsan windows; do
  echo "=== ${preset} ==="
  cmake --workflow --preset "${preset}"
  if [ "${preset}" = release ]; then
    echo "=== consumer example (installed package, add_subdirectory) ==="
    scripts/consumer-check.sh
  fi
done

echo "=== fuzz ==="
scripts/fuzz.sh 60
