#!/bin/sh
# Times branding a generated driver set against `cp -a` of the same set, side
# by side in one run with the page cache warm, and prints both times, their
# ratio and the tool's peak memory.
#
#   bench/run.sh [ROUNDS]          (default 7 rounds; the medians are compared)
#
# Environment: BUILD   build directory of a Release build (default
#                      build-bench; configured and built when missing)
#              MIB     size of the set in MiB (default 256)
#              SEED    generator seed (default 26)
#              PER_MIB names embedded per MiB of the set (default 4; 64 makes
#                      most chunks change)
#              WORK    scratch directory (default $TMPDIR/zqbrd26-bench); the
#                      set is generated there once and reused
#              BIG_GIB when set, also brands a single file of that many GiB
#                      and prints the tool's peak memory for it
# Needs python3, cmake, a C++ compiler and /usr/bin/time (Debian's `time`
# package, installed here when missing).
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-7}
build=${BUILD:-$root/build-bench}
mib=${MIB:-256}
seed=${SEED:-26}
per_mib=${PER_MIB:-4}
work=${WORK:-${TMPDIR:-/tmp}/zqbrd26-bench}

if [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y time >/dev/null; else sudo apt-get install -y time >/dev/null; fi
fi

if [ ! -x "$build/bin/zqbrd26" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTQ_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target zqbrd26 -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
fi

# The tool reads its product description and catalog from its own directory.
install=$work/install
mkdir -p "$install"
cp "$build/bin/zqbrd26" "$install/zqbrd26"
rm -rf "$install/locale"
cp -a "$build/bin/locale" "$install/locale"

dset=$work/set
stamp="$mib $seed $per_mib $(md5sum < "$root/bench/gen_driver_set.py")"
if [ ! -f "$work/set.stamp" ] || [ "$(cat "$work/set.stamp")" != "$stamp" ]; then
  echo "generating a $mib MiB driver set (seed $seed, $per_mib names per MiB) in $dset ..."
  rm -rf "$dset" "$work/set.stamp"
  python3 "$root/bench/gen_driver_set.py" "$dset" "$work/set.inf" --mib "$mib" --seed "$seed" \
    --per-mib "$per_mib"
  echo "$stamp" > "$work/set.stamp"
fi
cp "$work/set.inf" "$install/zqbrd26.inf"

now() { date +%s%N; }
# Removes what a branding run wrote: the AB names and the ".new" copies.
clean() { find "$1" -type f \( -name '*AB*' -o -name '*.new' \) -delete; }
brand() {
  /usr/bin/time -f %M -o "$work/rss" "$install/zqbrd26" AB "$1" 610 Acme 27 06.10 SilentInstall </dev/null
}

files=$(find "$dset" -type f | wc -l)
bytes=$(du -sb "$dset" | cut -f1)
echo "set: $files files, $bytes bytes"
# Warm the page cache, and one untimed round of each.
find "$dset" -type f -exec cat {} + >/dev/null
clean "$dset"
rm -rf "$work/copy"
cp -a "$dset" "$work/copy" && rm -rf "$work/copy"
brand "$dset" && clean "$dset"

: > "$work/times"
i=1
while [ "$i" -le "$rounds" ]; do
  sync
  t0=$(now)
  /usr/bin/time -f %M -o "$work/cprss" cp -a "$dset" "$work/copy"
  t1=$(now)
  rm -rf "$work/copy"
  sync
  t2=$(now)
  if ! brand "$dset"; then
    echo "branding failed" >&2
    exit 1
  fi
  t3=$(now)
  clean "$dset"
  echo "$((t1 - t0)) $((t3 - t2)) $(cat "$work/rss") $(cat "$work/cprss")" >> "$work/times"
  i=$((i + 1))
done

# Medians of the two columns, the ratio of the medians, the largest peak.
awk -v files="$files" '
  { cp[NR] = $1 / 1e9; br[NR] = $2 / 1e9; if ($3 > rss) rss = $3; if ($4 > cprss) cprss = $4
    printf "round %d: cp -a %.3f s  brand %.3f s  ratio %.2f\n", NR, cp[NR], br[NR], br[NR] / cp[NR] }
  function median(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  END {
    c = median(cp, NR); b = median(br, NR)
    printf "median of %d rounds: cp -a %.3f s, brand %.3f s, ratio %.2f\n", NR, c, b, b / c
    printf "peak memory: brand %d KiB, cp -a %d KiB\n", rss, cprss
  }' "$work/times"

if [ -n "${BIG_GIB:-}" ]; then
  big=$work/big
  if [ ! -f "$work/big.stamp" ] || [ "$(cat "$work/big.stamp")" != "$BIG_GIB $seed" ]; then
    echo "generating a single $BIG_GIB GiB driver in $big ..."
    rm -rf "$big"
    python3 "$root/bench/gen_driver_set.py" "$big" "$work/big.inf" --big-gib "$BIG_GIB" --seed "$seed"
    echo "$BIG_GIB $seed" > "$work/big.stamp"
  fi
  cp "$work/big.inf" "$install/zqbrd26.inf"
  clean "$big"
  t0=$(now)
  brand "$big"
  t1=$(now)
  clean "$big"
  cp "$work/set.inf" "$install/zqbrd26.inf"
  awk -v t="$((t1 - t0))" -v rss="$(cat "$work/rss")" -v g="$BIG_GIB" \
    'BEGIN { printf "single %d GiB file: brand %.3f s, peak memory %d KiB\n", g, t / 1e9, rss }'
fi
