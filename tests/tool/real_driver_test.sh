#!/bin/sh
# A real ODBC driver through the whole cycle: the SQLite ODBC driver of
# Debian's libsqliteodbc and the SQLite library it needs are renamed into
# the maker's scheme with patchelf (zqsql26.so needing libzqlite26.so
# through a run path), branded for the prefix AB and the digits 27,
# verified clean by zqbrd26-check (with --load), and then unixODBC's isql
# connects through the branded driver and answers a query.  Twice: once
# with the library listed by its name and found in the alternate location
# lib/, once listed with its folder (lib64/libzqlite##.so), as many driver
# sets lay out their libraries; both times plan must pass first (the set
# lacks only the names the tool adds to every set), and the branded driver
# must need the branded library by the name the loader looks for.
#
#   real_driver_test.sh BIN_DIR
#
# BIN_DIR holds the built zqbrd26, zqbrd26-check and their catalog.  The
# packages are installed when missing, which needs root and the package
# archive; without them the test is skipped (exit status 77) and says why.
set -eu
bin=$1

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need=""
for pkg in libsqliteodbc patchelf unixodbc; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need="$need $pkg"
done
if [ -n "$need" ]; then
  [ "$(id -u)" -eq 0 ] || skip "the packages$need are missing and only root can install them"
  { apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $need; } \
    >/dev/null 2>&1 || skip "the packages$need could not be installed"
fi
odbc_driver=$(dpkg -L libsqliteodbc | grep '/libsqlite3odbc\.so$' | head -n 1)
[ -n "$odbc_driver" ] && [ -f "$odbc_driver" ] || skip "libsqliteodbc holds no libsqlite3odbc.so"
sqlite=$(ldd "$odbc_driver" | sed -n 's/^[[:space:]]*libsqlite3\.so\.0 => \([^ ]*\) .*/\1/p')
[ -n "$sqlite" ] && [ -f "$sqlite" ] || fail "cannot find the SQLite library that $odbc_driver needs"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/zqbrd26-real.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
tool=$scratch/tool
mkdir -p "$tool/locale/en_US/LC_MESSAGES"
cp "$bin/zqbrd26" "$bin/zqbrd26-check" "$tool/"
cp "$bin/locale/en_US/LC_MESSAGES/zqbrd26.mo" "$tool/locale/en_US/LC_MESSAGES/"

# brand_and_query NAME LISTED FOLDER: the set NAME whose COMMON lists the
# library as LISTED, which lies in FOLDER below the driver directory.
brand_and_query() {
  name=$1 listed=$2 folder=$3
  drivers=$scratch/$name
  mkdir -p "$drivers/$folder"
  cat >"$tool/zqbrd26.inf" <<INF
[Product]
PRODUCT=Kestrelyne SQL Test Driver
PLATFORM=Linux
VERSION=5.30
DRVVER=26
[Files]
LIBEXTENSION=.so
DRIVERS=zqsql##.so
COMMON=$listed
RPLC=05.30
INF

  # The maker's scheme: the driver and its library under the maker's
  # names, the driver finding the library in FOLDER beside it.
  cp "$odbc_driver" "$drivers/zqsql26.so"
  cp "$sqlite" "$drivers/$folder/libzqlite26.so"
  chmod u+w "$drivers/zqsql26.so" "$drivers/$folder/libzqlite26.so"
  patchelf --set-soname libzqlite26.so "$drivers/$folder/libzqlite26.so"
  # One change per call: older patchelf releases mix up several in one.
  patchelf --set-soname zqsql26.so "$drivers/zqsql26.so"
  patchelf --replace-needed libsqlite3.so.0 libzqlite26.so "$drivers/zqsql26.so"
  patchelf --set-rpath "\$ORIGIN/$folder" "$drivers/zqsql26.so"
  patchelf --print-needed "$drivers/zqsql26.so" | grep -qx libzqlite26.so ||
    fail "$name: patchelf did not rename the needed library"

  args="AB $drivers 610 Acme 27"
  # A set from elsewhere has none of the built-in names: a note, not a
  # finding, so plan passes.
  # shellcheck disable=SC2086
  "$tool/zqbrd26-check" plan $args >"$scratch/plan.out" 2>&1 ||
    { cat "$scratch/plan.out" >&2; fail "$name: plan of the renamed driver set"; }
  grep -q 'zqvorx26.so' "$scratch/plan.out" ||
    fail "$name: plan does not name the built-in names it lacks"
  # shellcheck disable=SC2086
  "$tool/zqbrd26" SilentInstall $args || fail "$name: branding the renamed driver"
  [ -f "$drivers/ABsql27.so" ] && [ -f "$drivers/$folder/libABlite27.so" ] ||
    fail "$name: branded files missing"
  patchelf --print-needed "$drivers/ABsql27.so" | grep -qx libABlite27.so ||
    fail "$name: the branded driver does not need libABlite27.so: $(patchelf --print-needed "$drivers/ABsql27.so" | tr '\n' ' ')"
  # shellcheck disable=SC2086
  "$tool/zqbrd26-check" verify $args --load >"$scratch/verify.out" 2>&1 ||
    { cat "$scratch/verify.out" >&2; fail "$name: verify of the branded driver"; }
  cat "$scratch/verify.out"

  cat >"$scratch/odbcinst.ini" <<INI
[Acme SQL]
Driver=$drivers/ABsql27.so
INI
  cat >"$scratch/odbc.ini" <<INI
[acme]
Driver=Acme SQL
Database=$scratch/$name.db
INI
  answer=$(echo "select 6*7;" | ODBCSYSINI=$scratch ODBCINSTINI=odbcinst.ini ODBCINI=$scratch/odbc.ini \
    isql -b -v acme 2>&1) ||
    { printf '%s\n' "$answer" >&2; fail "$name: isql could not use the branded driver"; }
  printf '%s\n' "$answer" | grep -q '42' ||
    { printf '%s\n' "$answer" >&2; fail "$name: no answer to the query"; }
  echo "ok: $name: the branded driver verifies clean, loads and answers through isql"
}

brand_and_query found-in-lib 'libzqlite##.so' lib
brand_and_query listed-in-lib64 'lib64/libzqlite##.so' lib64
