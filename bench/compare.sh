#!/bin/sh
# Times branding a generated driver set against what any copy of it costs,
# interleaved round by round on 1 and on 4 processors (taskset), page cache
# warm, and prints the ratios with their spread over the rounds:
#
#   tool   zqbrd26 AB SET 610 Acme 27 06.10 SilentInstall (copies beside the set)
#   floor  bench's copy_floor -j N: N threads reading and writing every file
#          through a 256 KiB buffer, N = the processors (the floor of any tool
#          that must look at every byte); floor-cfr the same with
#          copy_file_range, shown for reference
#   cp     one cp -a of the set
#   ncp    N cp -a processes at once, each with its share of the files
#          (largest first, each to the least loaded), N = the processors
#
# With MODE=replace each round brands a fresh copy of the set in replace
# mode (every copy made durable by the tool) and compares it with cp -a of
# the same fresh copy followed by sync (cpsync), and with that followed by
# rm -r of the fresh copy (cpsyncrm: replace mode also removes each source
# once its copy is durable, which some file systems make slow); the fresh
# copies are made untimed.
#
#   bench/compare.sh [ROUNDS]        (default 7)
#
# Environment: BUILD, MIB, SEED, PER_MIB, WORK as bench/setup.sh says, and
#   FILES    a set of that many listed files (gen_driver_set.py --files)
#   BIG_MIB  a set of one large driver of that many MiB instead
#   CPUS     processor counts to run on (default "1 4"); the processors used
#            are FIRST_CPU, FIRST_CPU + 1, ... (FIRST_CPU default 0)
#   MODE     copy (default) or replace
# Needs python3, cmake, a C++ compiler, taskset and /usr/bin/time (Debian's
# `time` package, installed here when missing).  Each command runs after a
# sync, so that one round's write-back does not land in the next command.
set -eu
rounds=${1:-7}
cpus=${CPUS:-1 4}
first=${FIRST_CPU:-0}
mode=${MODE:-copy}

if [ ! -x /usr/bin/time ]; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y time >/dev/null; else sudo apt-get install -y time >/dev/null; fi
fi
. "$(dirname "$0")/setup.sh"
floor=$build/bench/copy_floor
if [ ! -x "$floor" ]; then
  cmake --build "$build" --target copy_floor >/dev/null
fi

now() { date +%s%N; }
# Removes what a run wrote: the branded copies (AB names, the new version
# digits 27, ".new") and the copies of the references.
clean() {
  find "$dset" -type f \( -name '*AB*' -o -name '*27*' -o -name '*.new' \) -delete
  rm -rf "$work/copy" "$work/w" "$work/c"
}
# Runs "$@" on processors LIST, timed; appends "NAME NANOSECONDS KIB" to
# the round file.
timed() {
  name=$1 list=$2
  shift 2
  sync
  t0=$(now)
  /usr/bin/time -f %M -o "$work/rss" taskset -c "$list" "$@" </dev/null >/dev/null
  t1=$(now)
  echo "$name $((t1 - t0)) $(cat "$work/rss")" >> "$work/round"
}
# The file groups of N cp -a processes: largest first, each to the group
# with the fewest bytes.
split_files() {
  (cd "$dset" && find . -type f -printf '%s %P\n') | sort -rn | awk -v n="$1" -v dir="$work" '
    { best = 0; for (g = 1; g < n; g++) if (load[g] < load[best]) best = g
      load[best] += $1; print $2 > (dir "/group." best) }'
}
ncp() {
  list=$1 n=$2
  mkdir -p "$work/copy"
  (cd "$dset" && find . -mindepth 1 -type d -printf '%P\n' | while read -r d; do mkdir -p "$work/copy/$d"; done)
  sync
  t0=$(now)
  g=0
  while [ "$g" -lt "$n" ]; do
    (cd "$dset" && xargs -a "$work/group.$g" taskset -c "$list" cp -a --parents -t "$work/copy") &
    g=$((g + 1))
  done
  wait
  t1=$(now)
  echo "ncp $((t1 - t0)) 0" >> "$work/round"
}
fresh() { rm -rf "$work/w" "$work/c" && cp -a "$dset" "$work/w" && sync; }
tool() { "$install/zqbrd26" AB "$@" 610 Acme 27 06.10 SilentInstall; }

# Copies an interrupted earlier run left go before the set is counted.
clean
files=$(find "$dset" -type f | wc -l)
bytes=$(du -sb "$dset" | cut -f1)
echo "set: $files files, $bytes bytes; mode $mode; $(nproc) processors, load: $(cut -d' ' -f1-3 /proc/loadavg)"
find "$dset" -type f -exec cat {} + >/dev/null

: > "$work/all"
for p in $cpus; do
  list=$first
  [ "$p" -gt 1 ] && list="$first-$((first + p - 1))"
  if [ "$mode" = replace ]; then
    commands="tool cpsync cpsyncrm"
  else
    commands="tool floor cp floorcfr"
    [ "$p" -gt 1 ] && commands="$commands ncp"
    split_files "$p"
  fi
  # One untimed round of each, then the timed ones; the order of the
  # commands turns by one each round.
  r=0
  while [ "$r" -le "$rounds" ]; do
    : > "$work/round"
    set -- $commands
    k=0
    while [ "$k" -lt $((r % $#)) ]; do
      c=$1; shift; set -- "$@" "$c"; k=$((k + 1))
    done
    for c in "$@"; do
      case $c in
        tool)
          if [ "$mode" = replace ]; then
            fresh
            timed tool "$list" "$install/zqbrd26" AB "$work/w" 610 Acme 27 06.10 SilentInstall ReplaceInstall
          else
            timed tool "$list" "$install/zqbrd26" AB "$dset" 610 Acme 27 06.10 SilentInstall
          fi ;;
        cpsync) fresh; timed cpsync "$list" sh -c "cp -a '$work/w' '$work/c' && sync" ;;
        cpsyncrm)
          fresh
          timed cpsyncrm "$list" sh -c "cp -a '$work/w' '$work/c' && sync && rm -r '$work/w'" ;;
        floor) timed floor "$list" "$floor" -j "$p" "$dset" "$work/copy" ;;
        floorcfr) timed floorcfr "$list" "$floor" -j "$p" -m cfr "$dset" "$work/copy" ;;
        cp) timed cp "$list" cp -a "$dset" "$work/copy" ;;
        ncp) ncp "$list" "$p" ;;
      esac
      clean
    done
    [ "$r" -gt 0 ] && sed "s/^/$p $r /" "$work/round" >> "$work/all"
    r=$((r + 1))
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

# Per processor count: each command's median time, and the tool's ratio to
# each reference taken round by round: median, middle half, whole range.
awk '
  function sort(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
  }
  function q(a, n, f,   x) { x = 1 + (n - 1) * f; return a[int(x)] + (x - int(x)) * (a[int(x) + 1] - a[int(x)]) }
  { t[$1, $2, $3] = $4 / 1e9; if ($3 == "tool" && $5 > rss[$1]) rss[$1] = $5
    if (!seen[$1]++) cpus[++nc] = $1; if (!seenc[$3]++) cmd[++nm] = $3; if ($2 > rounds) rounds = $2 }
  END {
    for (i = 1; i <= nc; i++) {
      p = cpus[i]
      printf "%d processor(s), %d rounds; tool peak memory %d KiB\n", p, rounds, rss[p]
      for (m = 1; m <= nm; m++) {
        c = cmd[m]; n = 0
        for (r = 1; r <= rounds; r++) if ((p, r, c) in t) a[++n] = t[p, r, c]
        if (n == 0) continue
        sort(a, n)
        printf "  %-9s median %.3f s (%.3f-%.3f)", c, q(a, n, 0.5), a[1], a[n]
        if (c != "tool") {
          n = 0
          for (r = 1; r <= rounds; r++) if ((p, r, c) in t) b[++n] = t[p, r, "tool"] / t[p, r, c]
          sort(b, n)
          printf "   tool/%s %.2f, middle half %.2f-%.2f, all %.2f-%.2f", c, q(b, n, 0.5), q(b, n, 0.25), q(b, n, 0.75), b[1], b[n]
        }
        printf "\n"
      }
    }
  }' "$work/all"
