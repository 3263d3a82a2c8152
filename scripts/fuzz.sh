#!/bin/bash
# Runs every fuzz target (or those named) for a set time each, then merges
# the inputs that reached new code into fuzz/corpus/<target>/.  Faults found
# are saved as fuzz/corpus/<target>/crash-<hash> by libFuzzer itself; rename
# them crash-<what> once understood, and keep them: CTest replays them.
#
#   scripts/fuzz.sh [-t SECONDS] [-j JOBS] [-m] [target...]
#
# -m fuzzes nothing: it shrinks each saved corpus to the inputs the fuzzer
# needs to reach all the coverage it has, keeping every input with a name
# given by hand (seeds, crash-*) and dropping the redundant generated ones
# (named by their SHA-1).
# Targets: dehexify scanner profile commalist inf patch strlike numtext parselist.  SECONDS defaults
# to 60 (or $FUZZ_SECONDS).  The build goes to build-fuzz (or $FUZZ_BUILD_DIR),
# configured with clang and -DTQ_FUZZ=ON.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
jobs=1
minimize=0
while getopts "t:j:m" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    m) minimize=1 ;;
    *) echo "usage: $0 [-t SECONDS] [-j JOBS] [-m] [target...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(dehexify scanner profile commalist inf patch strlike numtext parselist)
fi

build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
if ! command -v clang++ >/dev/null; then
  echo "fuzz.sh: clang++ is needed (apt-get install clang libclang-rt-14-dev)" >&2
  exit 1
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DTQ_FUZZ=ON -DTQ_SANITIZE=ON \
  -DTQ_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target $(printf 'fuzz_%s ' "${targets[@]}")

# Leaks are faults; a failed allocation must be answered, not abort.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

status=0
if [ $minimize -eq 1 ]; then
  for t in "${targets[@]}"; do
    corpus=$root/fuzz/corpus/$t
    kept=$(mktemp -d)
    "$build/fuzz/fuzz_$t" -merge=1 -max_len=8192 -timeout=10 "$kept" "$corpus" > "$build/fuzz-$t-min.log" 2>&1
    dropped=0
    for f in "$corpus"/*; do
      name=$(basename "$f")
      [[ $name =~ ^[0-9a-f]{40}$ ]] || continue
      if ! cmp -s "$f" "$kept/$(sha1sum < "$f" | cut -c1-40)"; then
        rm -f "$f"
        dropped=$((dropped + 1))
      fi
    done
    echo "== $t: dropped $dropped redundant inputs, $(ls "$corpus" | wc -l) kept"
    rm -rf "$kept"
  done
  exit 0
fi

for t in "${targets[@]}"; do
  corpus=$root/fuzz/corpus/$t
  work=$(mktemp -d)
  mkdir -p "$corpus"
  echo "== $t: ${seconds}s"
  # New inputs go to a scratch corpus first; the saved one stays as it is
  # until the merge keeps only the inputs that add coverage.
  parallel=()
  # Several jobs run as forked workers, each logging to fuzz-N.log in the
  # current directory: run them from the build directory.
  if [ "$jobs" -gt 1 ]; then parallel=(-jobs="$jobs" -workers="$jobs"); fi
  if ! (cd "$build" && "$build/fuzz/fuzz_$t" -max_total_time="$seconds" "${parallel[@]}" \
        -artifact_prefix="$corpus/crash-" -print_final_stats=1 -max_len=8192 -timeout=10 \
        -rss_limit_mb=2048 "$work" "$corpus") > "$build/fuzz-$t.log" 2>&1; then
    echo "fuzz.sh: $t found a fault; see $build/fuzz-$t.log and $corpus/crash-*" >&2
    status=1
  fi
  grep -E 'stat::number_of_executed_units|stat::new_units_added|cov:' "$build/fuzz-$t.log" | tail -3 || true
  "$build/fuzz/fuzz_$t" -merge=1 -max_len=8192 -timeout=10 "$corpus" "$work" >> "$build/fuzz-$t.log" 2>&1 || status=1
  rm -rf "$work"
done
exit $status
