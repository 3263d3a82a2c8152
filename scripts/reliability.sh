#!/bin/sh
# Runs the reliability tests whole: every allocation and every system call
# of a branding run of the sample set failed in turn (once, then for good),
# every read and write shortened, the real program killed at every system
# call and at 1000 random moments, the full-disk and read-only cases (as
# root) and the hostile inputs -- in a normal build and in the
# AddressSanitizer + UndefinedBehaviorSanitizer build.  CI runs the same
# tests on a sample of their fault points.
#
#   scripts/reliability.sh [BUILD_DIR_PREFIX]   (default: build-reliability)
#
# Each build's summary lines ("[ sweep ]", "[ crash ]") go to
# BUILD_DIR/reliability.log.
set -eu
cd "$(dirname "$0")/.."

prefix=${1:-build-reliability}
jobs=$(nproc 2>/dev/null || echo 2)
status=0
for sanitize in OFF ON; do
  dir=$prefix
  [ "$sanitize" = ON ] && dir=$prefix-asan
  echo "== $dir: configure and build"
  cmake -S . -B "$dir" -DTQ_BUILD_TESTS=ON -DTQ_SANITIZE=$sanitize -DTQ_FAULT_SEAMS=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target reliability_tests
  echo "== $dir: whole sweeps"
  start=$(date +%s)
  if ! TQ_RELIABILITY_FULL=1 ASAN_OPTIONS=allocator_may_return_null=1 \
      "$dir/tests/reliability_tests" >"$dir/reliability.log" 2>&1; then
    status=1
  fi
  end=$(date +%s)
  grep -E '^\[ (sweep|crash) ' "$dir/reliability.log" || true
  grep -E '^\[  (PASSED|FAILED|SKIPPED) ' "$dir/reliability.log" || true
  echo "   $((end - start)) s"
done
exit $status
