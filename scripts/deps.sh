# Sourced by the scripts: installs the Debian packages the build needs when
# one of them is missing.  dpkg-dev and file let CPack work out the Debian
# package's dependencies; groff-base renders the manual page in its test;
# fuse3 builds and mounts the power-cut file system of the reliability tests.
tq_install_deps() {
  tq_install_missing "" cmake make g++ libicu-dev libgtest-dev libc-bin libelf-dev dpkg-dev \
    file groff-base pkg-config fuse3 libfuse3-dev
}

# Installs what the whole-tool tests use from Debian when it is missing: a
# real ODBC driver and the programs that rename and query it, and the locale
# sources and character maps from which the text tests make their GBK and
# Latin-1 locales with localedef.  The test
# script installs them once before its builds, which run side by side and
# would otherwise each try to install them at the same time.
tq_install_test_deps() {
  tq_install_missing " for the tests" libsqliteodbc patchelf unixodbc locales
}

# Installs the packages named after FOR (a few words said with them) that
# are not installed yet.
tq_install_missing() {
  for_what=$1
  shift
  missing=""
  for pkg in "$@"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing="$missing $pkg"
  done
  if [ -n "$missing" ]; then
    echo "== installing$for_what:$missing"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
  fi
}

# Ends the script (named by $1) when the package is installed: the package
# check installs it, removes it again and needs it absent.  The test script
# asks first, so that it does not fail only after its builds.
tq_refuse_installed_package() {
  status=$(dpkg-query -W -f='${Status}' zqbrd26 2>/dev/null || true)
  case $status in
    *" installed")
      echo "$1: zqbrd26 is already installed here; remove it first (dpkg -P zqbrd26)" >&2
      exit 1
      ;;
  esac
}
