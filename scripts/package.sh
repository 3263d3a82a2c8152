#!/bin/sh
# Builds the Debian package and the tarball of the tool with CPack from an
# optimised build, and checks both the way a vendor uses them: installs the
# package with dpkg, brands a copy of the sample driver set with the
# installed tool, loads the branded driver with brandcheck, removes the
# package again, and does the same with the tool unpacked from the tarball.
# Installing needs root; the package must not be installed already (this
# check removes what it installed).  The build directory is build-package,
# configured here as an optimised build without tests; or $TQ_PACKAGE_BUILD,
# an optimised build configured already (the test script passes its Release
# build), which is only brought up to date: its tests are not installed.
set -eu
cd "$(dirname "$0")/.."

. scripts/deps.sh
tq_install_deps

build=${TQ_PACKAGE_BUILD:-build-package}
jobs=$(nproc 2>/dev/null || echo 2)

fail() {
  echo "package.sh: $*" >&2
  exit 1
}

[ "$(id -u)" -eq 0 ] || fail "installing the package with dpkg needs root"
tq_refuse_installed_package package.sh

echo "== $build: build, package"
if [ -z "${TQ_PACKAGE_BUILD:-}" ] || [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTQ_BUILD_TESTS=OFF -DTQ_WERROR=ON
fi
grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt" ||
  fail "$build is not an optimised (Release) build"
cmake --build "$build" -j "$jobs"
rm -f "$build"/zqbrd26_*.deb "$build"/zqbrd26-*.tar.gz
(cd "$build" && cpack -G "DEB;TGZ")
deb=$(ls "$build"/zqbrd26_*.deb)
tgz=$(ls "$build"/zqbrd26-*.tar.gz)

version=$(sed -n 's/^project(zqbrd26 VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
  fail "$deb has version $(dpkg-deb -f "$deb" Version), the project $version"
dpkg-deb -f "$deb" Depends | grep -q 'libicu' ||
  fail "$deb does not depend on the ICU library: $(dpkg-deb -f "$deb" Depends)"
# The listing is read whole before it is searched: grep -q stopping early
# would break dpkg-deb's pipe.
listing=$(dpkg-deb -c "$deb")
for f in ./usr/bin/zqbrd26 ./usr/lib/zqbrd26/zqbrd26 ./usr/lib/zqbrd26/zqbrd26.inf \
         ./usr/lib/zqbrd26/locale/en_US/LC_MESSAGES/zqbrd26.mo \
         ./usr/share/man/man1/zqbrd26.1.gz ./usr/share/doc/zqbrd26/CHANGELOG.md; do
  printf '%s\n' "$listing" | grep -q " $f\$" || fail "$deb lacks $f"
done
inf=/usr/lib/zqbrd26/zqbrd26.inf
[ "$(dpkg-deb -I "$deb" conffiles)" = "$inf" ] ||
  fail "$deb does not mark $inf (alone) as a configuration file"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zqbrd26-package.XXXXXX")
installed=0
cleanup() {
  if [ "$installed" -eq 1 ]; then dpkg -P zqbrd26 >/dev/null 2>&1 || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

echo "== dpkg -i $deb"
installed=1
dpkg -i "$deb"
sh packaging/check_tool.sh zqbrd26 "$build/sample/drivers" "$build/sample/brandcheck"

echo "== a vendor's product description survives an upgrade and dpkg -r"
echo "; edited by the vendor" >>"$inf"
edited=$(cat "$inf")
dpkg -i --force-confold "$deb" </dev/null
[ "$(cat "$inf")" = "$edited" ] || fail "reinstalling the package replaced the edited $inf"
dpkg -r zqbrd26
[ "$(cat "$inf" 2>/dev/null)" = "$edited" ] || fail "dpkg -r removed the edited $inf"
if dpkg-query -W -f='${Status}' zqbrd26 2>/dev/null | grep -q ' installed$'; then
  fail "zqbrd26 is still installed after dpkg -r"
fi
[ ! -e /usr/bin/zqbrd26 ] && [ ! -e /usr/lib/zqbrd26/zqbrd26 ] || fail "dpkg -r left the program behind"

echo "== dpkg -P zqbrd26"
dpkg -P zqbrd26
installed=0
[ ! -e /usr/lib/zqbrd26 ] || fail "dpkg -P left /usr/lib/zqbrd26 behind"

echo "== $tgz"
mkdir "$scratch/tar"
tar -xzf "$tgz" -C "$scratch/tar"
sh packaging/check_tool.sh "$(ls -d "$scratch"/tar/zqbrd26-*)/bin/zqbrd26" \
  "$build/sample/drivers" "$build/sample/brandcheck"
echo "== packages checked: $deb $tgz"
