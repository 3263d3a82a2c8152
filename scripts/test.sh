#!/bin/sh
# Builds the project twice, normally and with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test in both builds; then builds
# the Debian package and the tarball and checks them (scripts/package.sh).
# Installs what the build needs from Debian's packages when it is missing
# (run as root on a fresh machine).
set -eu
cd "$(dirname "$0")/.."

. scripts/deps.sh
tq_install_deps

jobs=$(nproc 2>/dev/null || echo 2)
for variant in build build-asan; do
  if [ "$variant" = build-asan ]; then sanitize=ON; else sanitize=OFF; fi
  echo "== $variant: configure, build, test"
  cmake -S . -B "$variant" -DTQ_BUILD_TESTS=ON -DTQ_SANITIZE=$sanitize -DTQ_WERROR=ON
  cmake --build "$variant" -j "$jobs"
  ctest --test-dir "$variant" -j "$jobs" --output-on-failure
done

./scripts/package.sh
