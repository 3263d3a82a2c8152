#!/bin/sh
# Times branding a generated driver set against `cp -a` of the same set, side
# by side in one run with the page cache warm, and prints both times, their
# ratio and the tool's peak memory.
#
#   bench/run.sh [ROUNDS]          (default 7 rounds; the medians are compared)
#
# Environment: BUILD, MIB, SEED, PER_MIB, WORK as bench/setup.sh says, and
#              BIG_GIB: when set, also brands a single file of that many GiB
#              and prints the tool's peak memory for it.
# Needs python3, cmake, a C++ compiler and /usr/bin/time (Debian's `time`
# package, installed here when missing).
set -eu
rounds=${1:-7}

if [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y time >/dev/null; else sudo apt-get install -y time >/dev/null; fi
fi

. "$(dirname "$0")/setup.sh"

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
