#!/bin/sh
# Builds the project three times and runs every test in each build: the
# normal build, one with AddressSanitizer and UndefinedBehaviorSanitizer, and
# a Release build (no assertions, no fault seams; the tests that need a fault
# seam are reported as skipped there), so that every build type compiles with
# its tests.  Then builds the Debian package and the tarball and checks them
# (scripts/package.sh).
# Installs what the build needs from Debian's packages when it is missing
# (run as root on a fresh machine).  Refuses at once, before any build, when
# the package is installed here, since the package check needs it absent.
set -eu
cd "$(dirname "$0")/.."

. scripts/deps.sh
tq_refuse_installed_package test.sh
tq_install_deps

jobs=$(nproc 2>/dev/null || echo 2)
for variant in build build-asan build-release; do
  case $variant in
    build-asan) options="-DTQ_SANITIZE=ON" ;;
    build-release) options="-DTQ_SANITIZE=OFF -DCMAKE_BUILD_TYPE=Release" ;;
    *) options="-DTQ_SANITIZE=OFF" ;;
  esac
  echo "== $variant: configure, build, test"
  cmake -S . -B "$variant" -DTQ_BUILD_TESTS=ON -DTQ_WERROR=ON $options
  cmake --build "$variant" -j "$jobs"
  ctest --test-dir "$variant" -j "$jobs" --output-on-failure
done

./scripts/package.sh
