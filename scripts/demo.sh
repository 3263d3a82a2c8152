#!/bin/sh
# Builds the tool and the sample driver set, copies the sample into a scratch
# directory, shows what a branding run for a vendor "Acme" with the prefix AB
# (new driver digits 27, new version 06.10) will do, runs it, verifies the
# branded set (loading its drivers), and loads the branded driver to show
# that it finds its branded support library and reports errors under the new
# name.
set -eu
cd "$(dirname "$0")/.."

. scripts/deps.sh
tq_install_deps

jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -DTQ_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$jobs" >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zqbrd26-demo.XXXXXX")
cp -a build/sample/drivers "$scratch/drivers"
echo "== driver set before branding ($scratch/drivers):"
(cd "$scratch/drivers" && find . -type f | sort)
echo
echo "== build/bin/zqbrd26-check plan AB $scratch/drivers 610 Acme 27 06.10"
build/bin/zqbrd26-check plan AB "$scratch/drivers" 610 Acme 27 06.10
echo
echo "== build/bin/zqbrd26 AB $scratch/drivers 610 Acme 27 06.10"
build/bin/zqbrd26 AB "$scratch/drivers" 610 Acme 27 06.10
echo "== build/bin/zqbrd26-check verify AB $scratch/drivers 610 Acme 27 06.10 --load"
build/bin/zqbrd26-check verify AB "$scratch/drivers" 610 Acme 27 06.10 --load
echo
echo "== loading the branded driver ABora27.so:"
build/sample/brandcheck "$scratch/drivers/ABora27.so"
