#!/bin/sh
# What replace mode's flushing costs: times, side by side on a fresh copy of
# the generated driver set each round, a replace-mode run (which makes every
# copy durable by itself), a copy-mode run followed by sync, and cp -a
# followed by sync, and prints the medians.  The set lives on the disk that
# holds WORK, so the flushes are real.
#
#   bench/replace.sh [ROUNDS]      (default 5)
#
# Environment: BUILD, MIB, SEED, PER_MIB, WORK as bench/setup.sh says.
set -eu
rounds=${1:-5}
. "$(dirname "$0")/setup.sh"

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
