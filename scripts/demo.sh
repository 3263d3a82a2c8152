#!/bin/sh
# Builds the tool and the sample driver set, copies the sample into a scratch
# directory, shows what a branding run for a vendor "Acme" with the prefix AB
# (new driver digits 27, new version 06.10) will do, runs it, verifies the
# branded set (loading its drivers), and loads the branded driver to show
# that it finds its branded support library and reports errors under the new
# name.  The scratch directory is removed when the demo ends, however it
# ends.
#
#   JOBS=N scripts/demo.sh    # N parallel build jobs; default half the processors
set -eu
cd "$(dirname "$0")/.."

. scripts/deps.sh
tq_install_deps

# Half the processors by default: the machine is often shared.
processors=$(nproc 2>/dev/null || echo 2)
jobs=${JOBS:-$(( processors > 1 ? processors / 2 : 1 ))}
case $jobs in
  '' | *[!0-9]* | 0) echo "demo.sh: JOBS must be a number of build jobs, 1 or more, not '$jobs'" >&2; exit 2 ;;
esac
cmake -S . -B build -DTQ_BUILD_TESTS=OFF >/dev/null
cmake --build build -j "$jobs" >/dev/null

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zqbrd26-demo.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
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
echo
echo "== done; the scratch directory $scratch is removed"
