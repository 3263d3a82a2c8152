#!/bin/sh
# Checks an installed zqbrd26 against the sample driver set:
#
#   check_tool.sh TOOL SAMPLE_DRIVERS BRANDCHECK
#
# TOOL is the command that starts the tool: a path (a relative one is taken
# from the current directory) or a bare name found along PATH.  Started without arguments, the tool must print the sample's
# product title: a bare number such as 399 or 470 there means it found
# neither its catalog nor its zqbrd26.inf; the next line must name, by its
# full path, the zqbrd26.inf it read, the sample's.  Then it brands a copy of the
# sample driver set for the vendor "Acme" with the prefix AB, and BRANDCHECK
# must load the branded driver with its branded support library, the new
# version text and the new message prefix.  Exits 0 when all holds.
set -eu
tool=$1
sample=$2
brandcheck=$3
inf="$(dirname -- "$0")/../sample/zqbrd26.inf"

fail() {
  echo "FAIL ($tool): $*" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zqbrd26-check.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

title=$(sed -n 's/^PRODUCT=//p' "$inf")
[ -n "$title" ] || fail "no PRODUCT in $inf"

set +e
out=$("$tool" 2>"$scratch/usage" </dev/null)
status=$?
set -e
[ "$status" -eq 1 ] || fail "exit status $status without arguments, expected 1"
first=$(printf '%s\n' "$out" | head -n 1)
[ "$first" = "$title" ] || fail "first line is '$first', expected the title '$title'"
second=$(printf '%s\n' "$out" | sed -n 2p)
read_from=${second#Product description file: }
case $read_from in
  /*/zqbrd26.inf) ;;
  *) fail "second line is '$second', expected the full path of the zqbrd26.inf read" ;;
esac
[ "$(sed -n 's/^PRODUCT=//p' "$read_from")" = "$title" ] ||
  fail "the title does not come from $read_from, the file the tool says it read"
grep -q '^Usage : zqbrdnn NEWPREFIX DIRECTORY' "$scratch/usage" || fail "no usage text"

cp -R "$sample" "$scratch/drivers"
if ! "$tool" AB "$scratch/drivers" 610 Acme 27 06.10 </dev/null >"$scratch/run.out" 2>&1; then
  cat "$scratch/run.out" >&2
  fail "the branding run failed"
fi
grep -q 'Branding Complete\.' "$scratch/run.out" || fail "no closing box"
[ -f "$scratch/drivers/ABora27.so" ] || fail "no ABora27.so"
[ -f "$scratch/drivers/lib/libABicu27.so" ] || fail "no lib/libABicu27.so"

"$brandcheck" "$scratch/drivers/ABora27.so" >"$scratch/check.out" || fail "brandcheck failed"
for expected in "calls itself ABora27.so, version 06.10" \
                "lib/libABicu27.so (calls itself libABicu27.so)" \
                "error message:   [Acme][ODBC "; do
  grep -qF -- "$expected" "$scratch/check.out" || {
    cat "$scratch/check.out" >&2
    fail "brandcheck did not show: $expected"
  }
done
echo "ok: $tool"
