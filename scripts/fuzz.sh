#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang 14, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for a bounded time from its seed corpus and regression inputs. The inputs are copied
# to a temporary folder first, so the repository is never written. A finding fails the script and
# leaves its input in build/fuzz/findings/<target>/: replay it with build/fuzz/fuzz/<target> <file>,
# fix the fault, then keep the input in fuzz/regressions/<target>/ (the replay tests run it).
#
#   scripts/fuzz.sh          # 60 seconds per target (what CI runs)
#   scripts/fuzz.sh 3600     # an hour per target
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"

scripts/install-deps.sh clang-14 libclang-rt-14-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --parallel "$(nproc)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
while read -r target; do
  [ -n "$target" ] || continue
  corpus="$work/corpus/$target"
  findings="build/fuzz/findings/$target"
  mkdir -p "$corpus" "$findings"
  for folder in fuzz/corpus/"$target" fuzz/regressions/"$target"; do
    [ -d "$folder" ] || continue
    find "$folder" -maxdepth 1 -type f ! -name '.*' ! -name '*.md' \
      -exec sh -c 'for f; do cp "$f" "$0/$(basename "$(dirname "$f")")-$(basename "$f")"; done' "$corpus" {} +
  done

  echo "=== fuzzing ${target} for ${seconds} s ($(ls "$corpus" | wc -l) inputs to start from) ==="
  log="$work/$target.log"
  # -timeout: one input running longer than this is a hang. The outer timeout only guards the run.
  if timeout --kill-after=30 "$((seconds + 300))" \
      "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=10 -max_len=4096 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1; then
    grep -E '^(Done|stat::)' "$log" || tail -n 5 "$log"
  else
    tail -n 80 "$log"
    echo "*** ${target}: a finding; its input is in ${findings}/" >&2
    status=1
  fi
done <build/fuzz/fuzz/fuzzers.txt

exit "$status"
