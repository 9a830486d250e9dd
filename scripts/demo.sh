#!/usr/bin/env bash
# Builds the Release configuration and runs radius-check: by default its demo, the actor radius check
# on the built-in harbour world. Arguments go to radius-check instead, for example
#   scripts/demo.sh query --world my-world.json --at 0,0,1 --radius 5
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

"${root}/scripts/install-deps.sh"
log="${root}/build/demo-build.log"
mkdir -p "${root}/build"
if ! (cd "${root}" && cmake --preset release && cmake --build --preset release -j2 --target radius-check) >"${log}" 2>&1; then
  cat "${log}" >&2
  echo "demo.sh: the build failed (log: ${log})" >&2
  exit 1
fi

if [ "$#" -eq 0 ]; then
  set -- demo
fi
exec "${root}/build/release/tools/radius-check/radius-check" "$@"
