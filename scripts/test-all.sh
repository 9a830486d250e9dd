#!/usr/bin/env bash
# Builds and runs every test: the Release build, then the AddressSanitizer + UndefinedBehaviorSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Every failed check ends in a breakpoint trap; death tests would otherwise leave a core file each.
ulimit -c 0

for preset in release asan; do
  echo "=== ${preset} ==="
  cmake --workflow --preset "${preset}"
done
