#!/bin/sh
# What replace mode's flushing costs: times, side by side on a fresh copy of
# the generated driver set each round, a replace-mode run (which makes every
# copy durable by itself), a copy-mode run followed by sync, and cp -a
# followed by sync, and prints the medians.  The set lives on the disk that
# holds WORK, so the flushes are real.
#
#   bench/replace.sh [ROUNDS]      (default 5)
#
# Environment: BUILD, MIB, SEED, WORK as for bench/run.sh.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-5}
build=${BUILD:-$root/build-bench}
mib=${MIB:-256}
seed=${SEED:-26}
work=${WORK:-${TMPDIR:-/tmp}/zqbrd26-bench}

if [ ! -x "$build/bin/zqbrd26" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTQ_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target zqbrd26 zqbrd26_catalog -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
fi
install=$work/install
mkdir -p "$install"
cp "$build/bin/zqbrd26" "$install/zqbrd26"
rm -rf "$install/locale"
cp -a "$build/bin/locale" "$install/locale"
dset=$work/set
stamp="$mib $seed $(md5sum < "$root/bench/gen_driver_set.py")"
if [ ! -f "$work/set.stamp" ] || [ "$(cat "$work/set.stamp")" != "$stamp" ]; then
  rm -rf "$dset" "$work/set.stamp"
  python3 "$root/bench/gen_driver_set.py" "$dset" "$work/set.inf" --mib "$mib" --seed "$seed"
  echo "$stamp" > "$work/set.stamp"
fi
cp "$work/set.inf" "$install/zqbrd26.inf"

now() { date +%s%N; }
fresh() { rm -rf "$work/w" "$work/c" && cp -a "$dset" "$work/w" && sync; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
: > "$work/replace.ms"; : > "$work/copysync.ms"; : > "$work/cpsync.ms"
for r in $(seq "$rounds"); do
  fresh; s=$(now)
  "$install/zqbrd26" AB "$work/w" 610 Acme 27 06.10 SilentInstall ReplaceInstall </dev/null
  echo $(( ($(now) - s) / 1000000 )) >> "$work/replace.ms"
  fresh; s=$(now)
  "$install/zqbrd26" AB "$work/w" 610 Acme 27 06.10 SilentInstall </dev/null; sync
  echo $(( ($(now) - s) / 1000000 )) >> "$work/copysync.ms"
  fresh; s=$(now)
  cp -a "$work/w" "$work/c"; sync
  echo $(( ($(now) - s) / 1000000 )) >> "$work/cpsync.ms"
done
rm -rf "$work/w" "$work/c"
echo "medians over $rounds rounds, $(du -sh "$dset" | cut -f1) in $(find "$dset" -type f | wc -l) files:"
echo "  replace mode (flushes by itself): $(median < "$work/replace.ms") ms"
echo "  copy mode, then sync:             $(median < "$work/copysync.ms") ms"
echo "  cp -a, then sync:                 $(median < "$work/cpsync.ms") ms"
