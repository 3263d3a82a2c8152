# Sourced by the benchmark scripts: builds the tool (Release) when BUILD has
# none, puts it with its catalog and the generated set's product description
# into $work/install, and generates the driver set into $work/set once per
# size, seed, density and generator.  Sets root, build, mib, seed, per_mib,
# work, install and dset.
#
# Environment: BUILD   build directory of a Release build (default
#                      build-bench; configured and built when missing)
#              MIB     size of the set in MiB (default 256)
#              SEED    generator seed (default 26)
#              PER_MIB names embedded per MiB of the set (default 4; 64 makes
#                      most chunks change)
#              FILES   when set, a set of that many listed files (--files)
#              BIG_MIB when set, a set of one driver of that many MiB
#              WORK    scratch directory (default $TMPDIR/zqbrd26-bench); the
#                      set is generated there once and reused
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
mib=${MIB:-256}
seed=${SEED:-26}
per_mib=${PER_MIB:-4}
work=${WORK:-${TMPDIR:-/tmp}/zqbrd26-bench}

if [ ! -x "$build/bin/zqbrd26" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTQ_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target zqbrd26 zqbrd26_catalog copy_floor -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
fi

# The tool reads its product description and catalog from its own directory.
install=$work/install
mkdir -p "$install"
cp "$build/bin/zqbrd26" "$install/zqbrd26"
rm -rf "$install/locale"
cp -a "$build/bin/locale" "$install/locale"

dset=$work/set
kind=""
[ -n "${FILES:-}" ] && kind="--files $FILES"
[ -n "${BIG_MIB:-}" ] && kind="--big-mib $BIG_MIB"
stamp="$mib $seed $per_mib $kind $(md5sum < "$root/bench/gen_driver_set.py")"
if [ ! -f "$work/set.stamp" ] || [ "$(cat "$work/set.stamp")" != "$stamp" ]; then
  echo "generating a driver set (seed $seed, $per_mib names per MiB, ${kind:-$mib MiB}) in $dset ..."
  rm -rf "$dset" "$work/set.stamp"
  python3 "$root/bench/gen_driver_set.py" "$dset" "$work/set.inf" --mib "$mib" --seed "$seed" \
    --per-mib "$per_mib" $kind
  echo "$stamp" > "$work/set.stamp"
fi
cp "$work/set.inf" "$install/zqbrd26.inf"
