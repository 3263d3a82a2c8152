#!/bin/sh
# Builds the project three times and runs every test in each build: the
# normal build, one with AddressSanitizer and UndefinedBehaviorSanitizer, and
# a Release build (no assertions, no fault seams; the tests that need a fault
# seam are reported as skipped there), so that every build type compiles with
# its tests.  The Release build then also gives the Debian package and the
# tarball, which are checked (scripts/package.sh).
# The three builds are independent and run side by side, each with its log
# in <build>/test.log, shown when it is done; the script fails when any of
# them does.
# Installs what the build needs from Debian's packages when it is missing
# (run as root on a fresh machine).  Refuses at once, before any build, when
# the package is installed here, since the package check needs it absent.
set -eu
cd "$(dirname "$0")/.."

. scripts/deps.sh
tq_refuse_installed_package test.sh
tq_install_deps
tq_install_test_deps

jobs=$(nproc 2>/dev/null || echo 2)
start=$(date +%s)

# One build and its tests, its output into its log.  The sanitizer build
# takes the longest, so it has half the processors for its compile and
# five eighths for its tests; the other two, at a lower priority, a third
# each: they fill the processors it leaves idle instead of holding it back.
# Together they keep the processors a little more than busy, not several
# times over: on a virtual machine above all, compilers, and tests that
# start processes and threads, then cost much more processor time (on an
# 8-processor VM the test command took 43 processor-minutes with every
# build and test run given all the processors, 34 to 38 with these shares).
build_and_test() {
  variant=$1
  niceness=5
  buildJobs=$(((jobs + 2) / 3))
  testJobs=$(((jobs + 2) / 3))
  case $variant in
    build-asan)
      options="-DTQ_SANITIZE=ON"
      niceness=0
      buildJobs=$(((jobs + 1) / 2))
      testJobs=$(((jobs * 5 + 7) / 8))
      ;;
    build-release) options="-DTQ_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release" ;;
    *) options="-DTQ_SANITIZE=OFF" ;;
  esac
  {
    echo "== $variant: configure, build, test"
    nice -n "$niceness" cmake -S . -B "$variant" -DTQ_BUILD_TESTS=ON -DTQ_WERROR=ON $options &&
      nice -n "$niceness" cmake --build "$variant" -j "$buildJobs" &&
      nice -n "$niceness" ctest --test-dir "$variant" -j "$testJobs" --output-on-failure &&
      if [ "$variant" = build-release ]; then
        # While the sanitizer build still runs its tests.
        TQ_PACKAGE_BUILD=build-release nice -n "$niceness" ./scripts/package.sh
      fi
  } >"$variant.log" 2>&1
}

pids=""
for variant in build build-asan build-release; do
  build_and_test "$variant" &
  pids="$pids $!:$variant"
done
failed=""
for entry in $pids; do
  pid=${entry%%:*}
  variant=${entry#*:}
  if wait "$pid"; then
    echo "== $variant: $(grep -E 'tests passed' "$variant.log" | tail -n 1)"
    [ "$variant" != build-release ] || grep -E '^== packages checked' "$variant.log"
  else
    failed="$failed $variant"
    cat "$variant.log"
  fi
  mkdir -p "$variant"
  mv "$variant.log" "$variant/test.log"
done
if [ -n "$failed" ]; then
  echo "test.sh: failed in:$failed (logs in <build>/test.log)" >&2
  exit 1
fi
echo "== the three builds and the package passed"
echo "== test.sh passed in $(($(date +%s) - start)) s"
