#!/usr/bin/env bash
# Instructions per query, counted by valgrind's callgrind around the query loop only: the benchmark
# program builds a world and a contender's index, checks the contender's checksum, then answers the
# world's queries once inside xbench::MeasuredQueryLoop, the only function callgrind collects in.
# Unlike a timing, the count is the same on every run and every machine with the same compiler.
#
#   scripts/callgrind-per-query.sh [--world W1|W2|W3] [--functions | --by-file] [CONTENDER...]
#
# CONTENDER defaults to "Job BoostRTree" (any name of the benchmark's table works). --functions also
# prints each contender's instructions per query by function (self cost; inlined code counts in the
# function it was inlined into); --by-file splits that by the source file the code came from. The
# callgrind files are left in build/profile/callgrind/ for callgrind_annotate.
#
# The build (build/profile) is a Release build with debug line information: -g changes no generated
# instruction, so the counts are those of the Release build, and callgrind_annotate can name lines.
set -euo pipefail
cd "$(dirname "$0")/.."

world=W1
functions=0
by_file=0
contenders=()
while [ $# -gt 0 ]; do
  case "$1" in
    --world)
      [ $# -ge 2 ] || { echo "callgrind-per-query: --world needs W1, W2 or W3" >&2; exit 2; }
      world="$2"; shift 2 ;;
    --functions) functions=1; shift ;;
    --by-file) functions=1; by_file=1; shift ;;
    -h|--help) sed -n '2,16p' "$0"; exit 0 ;;
    *) contenders+=("$1"); shift ;;
  esac
done
[ ${#contenders[@]} -gt 0 ] || contenders=(Job BoostRTree)
case "$world" in
  W1|W2|W3) ;;
  *) echo "callgrind-per-query: unknown world '$world' (W1, W2 or W3)" >&2; exit 2 ;;
esac

scripts/install-deps.sh valgrind

build=build/profile
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=-g -gdwarf-4" -DXARC_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target RadiusCheckBench >/dev/null
mkdir -p "$build/callgrind"

declare -A per_query
for contender in "${contenders[@]}"; do
  out="$build/callgrind/$contender-$world.out"
  log="$build/callgrind/$contender-$world.log"
  if ! valgrind --tool=callgrind --collect-atstart=no --toggle-collect='xbench::MeasuredQueryLoop*' \
      --callgrind-out-file="$out" "$build/bench/RadiusCheckBench" --callgrind "$contender" --world "$world" >"$log" 2>&1; then
    cat "$log" >&2
    exit 1
  fi
  queries=$(sed -n 's/.*measured loop ran \([0-9]*\) queries.*/\1/p' "$log")
  total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
  if [ -z "$queries" ] || [ -z "$total" ] || [ "$total" -eq 0 ]; then
    echo "no count for $contender (see $log)" >&2
    exit 1
  fi
  per_query[$contender]=$((total / queries))
  if [ "$functions" -eq 1 ]; then
    echo "== $contender on $world: instructions per query by function (self) =="
    callgrind_annotate --auto=no --inclusive=no "$out" 2>/dev/null |
      awk -v q="$queries" -v by_file="$by_file" '
        # The name without its parameter list: up to the "(" that matches the last ")".
        function bare(f,    i, depth, c) {
          sub(/ const$/, "", f)
          if (substr(f, length(f)) != ")") return f
          depth = 0
          for (i = length(f); i > 0; i--) {
            c = substr(f, i, 1)
            if (c == ")") depth++
            else if (c == "(" && --depth == 0) return substr(f, 1, i - 1)
          }
          return f }
        /^ *[0-9][0-9,]* +\(/ && !/PROGRAM TOTALS|events annotated/ {
          n = $1; gsub(",", "", n)
          line = $0; sub(/^ *[0-9,]+ +\( *[0-9.]+%\) +/, "", line); sub(/ \[[^]]*\]$/, "", line)
          colon = index(line, ":"); file = substr(line, 1, colon - 1); fn = substr(line, colon + 1)
          fn = bare(fn)
          if (length(fn) > 110) fn = substr(fn, 1, 107) "..."
          key = by_file ? fn "  [" file "]" : fn
          cost[key] += n }
        END { for (k in cost) if (cost[k] / q >= 20) printf "%10.0f  %s\n", cost[k] / q, k }' | sort -rn
    echo
  fi
done

echo "Instructions per query on $world (callgrind, query loop only):"
for contender in "${contenders[@]}"; do
  printf '  %-18s %10d\n' "$contender" "${per_query[$contender]}"
done
if [ -n "${per_query[Job]:-}" ]; then
  for contender in "${contenders[@]}"; do
    [ "$contender" = Job ] && continue
    awk -v a="${per_query[Job]}" -v b="${per_query[$contender]}" -v n="$contender" \
      'BEGIN { printf "  Job / %-12s %10.3fx\n", n, a / b }'
  done
fi
