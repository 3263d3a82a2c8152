#!/bin/sh
# Installs a build into a scratch prefix with `cmake --install` and checks
# the layout and the installed tool:
#
#   install_test.sh BUILD_DIR TOOLDIR SAMPLE_DRIVERS BRANDCHECK
#
# TOOLDIR is the tool directory relative to the prefix (lib/zqbrd26); the
# cmake program is $TQ_CMAKE when set.  The tool must find its catalog and
# zqbrd26.inf however it is started: through bin/zqbrd26 by full, relative
# or bare name, through a symbolic link to it, directly, and after the whole
# prefix has been moved.
set -eu
build=$1
tooldir=$2
sample=$3
brandcheck=$4
here=$(cd -- "$(dirname -- "$0")" && pwd -P)
source_dir=$(dirname -- "$here")

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zqbrd26-install.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
"${TQ_CMAKE:-cmake}" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }

for f in bin/zqbrd26 "$tooldir/zqbrd26" "$tooldir/zqbrd26.inf" \
         bin/zqbrd26-check "$tooldir/zqbrd26-check" share/man/man1/zqbrd26-check.1.gz \
         "$tooldir/locale/en_US/LC_MESSAGES/zqbrd26.mo" share/man/man1/zqbrd26.1.gz \
         share/doc/zqbrd26/CHANGELOG.md share/doc/zqbrd26/examples/zqbrd26.inf; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
[ -x "$prefix/bin/zqbrd26" ] && [ -x "$prefix/$tooldir/zqbrd26" ] || fail "programs not executable"
gzip -dc "$prefix/share/man/man1/zqbrd26.1.gz" | cmp -s - "$source_dir/man/zqbrd26.1" ||
  fail "the installed manual differs from man/zqbrd26.1"

check() {
  sh "$here/check_tool.sh" "$@" "$sample" "$brandcheck" || exit 1
}

# Every way of starting it; the first also brands the sample.
check "$prefix/bin/zqbrd26"
mkdir "$scratch/links"
ln -s "$prefix/bin/zqbrd26" "$scratch/links/zqbrd26"
check "$scratch/links/zqbrd26"
check "$prefix/$tooldir/zqbrd26"
(PATH="$prefix/bin:$PATH"; export PATH; check zqbrd26)
(cd "$prefix" && check bin/zqbrd26)

# The companion, started through bin/, plans a run of the sample, which the
# installed tool then makes, and finds the result clean and loadable.
cp -a "$sample" "$scratch/checked"
"$prefix/bin/zqbrd26-check" plan AB "$scratch/checked" 610 Acme 27 06.10 >"$scratch/plan.out" ||
  { cat "$scratch/plan.out" >&2; fail "zqbrd26-check plan of the sample"; }
"$prefix/bin/zqbrd26" SilentInstall AB "$scratch/checked" 610 Acme 27 06.10 ||
  fail "branding the sample for the companion"
"$prefix/bin/zqbrd26-check" verify AB "$scratch/checked" 610 Acme 27 06.10 --load >"$scratch/verify.out" ||
  { cat "$scratch/verify.out" >&2; fail "zqbrd26-check verify of the branded sample"; }

# The install is relocatable: nothing in it names the prefix it went to.
mv "$prefix" "$scratch/moved"
check "$scratch/moved/bin/zqbrd26"

# bin/zqbrd26 without its tool directory says so instead of running
# something else.
mkdir -p "$scratch/lonely/bin"
cp "$scratch/moved/bin/zqbrd26" "$scratch/lonely/bin/"
set +e
"$scratch/lonely/bin/zqbrd26" >/dev/null 2>"$scratch/lonely.err"
status=$?
set -e
[ "$status" -eq 1 ] && grep -q 'tool directory' "$scratch/lonely.err" ||
  fail "bin/zqbrd26 without its tool directory: status $status"
echo "ok: install layout"
