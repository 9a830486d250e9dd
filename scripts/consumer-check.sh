#!/usr/bin/env bash
# Builds the consumer example (examples/consumer) as a game team would, twice: against the package
# installed from the Release build, and from this source tree through add_subdirectory; runs both on a
# world file. The example has its own ordinary flags (-Wall -Wextra, no -Werror) and one narrowing
# line: a project flag that leaks to consumers, or a header the package misses, fails this script.
#
#   scripts/consumer-check.sh    # after cmake --workflow --preset release
set -euo pipefail
cd "$(dirname "$0")/.."

root="$PWD"
prefix="$root/build/install"
world="$root/tests/tools/data/two-sections.json"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

run_consumer() { # folder, module
  local out
  out="$("$1/consumer" --capture "$1/first-query.capture" "$2" "$world" 0,0,1 4 10,0,0.5 2)"
  echo "$out"
  # Query 1 meets the ground's crates (the raft's owner shares the sensor's), query 2 the raft.
  grep -q "^query at (0, 0, 1) radius 4: 2 of 2 hits$" <<<"$out"
  grep -q "^  actor 21 in section 1, Time 0$" <<<"$out"
}

echo "--- installed package ($prefix)"
rm -rf "$prefix" build/consumer-package build/consumer-subdirectory
cmake --install build/release --prefix "$prefix" >/dev/null
cmake -S examples/consumer -B build/consumer-package -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build build/consumer-package --parallel "$jobs"
run_consumer build/consumer-package "$prefix/lib/libXActorRadiusCheck.so"
# The installed tool finds the installed module and replays the consumer's capture of its first query.
replayed="$("$prefix/bin/radius-check" replay build/consumer-package/first-query.capture)"
echo "$replayed"
grep -q "^same bytes as recorded$" <<<"$replayed"

echo "--- add_subdirectory of the source tree"
cmake -S examples/consumer -B build/consumer-subdirectory -DCMAKE_BUILD_TYPE=Release -DXARC_SOURCE_DIR="$root" >/dev/null
cmake --build build/consumer-subdirectory --parallel "$jobs"
run_consumer build/consumer-subdirectory build/consumer-subdirectory/xarc/Src/libXActorRadiusCheck.so
echo "consumer example: built and run both ways"
