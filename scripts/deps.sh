# Sourced by the scripts: installs the Debian packages the build needs when
# one of them is missing.  dpkg-dev and file let CPack work out the Debian
# package's dependencies; groff-base renders the manual page in its test;
# fuse3 builds and mounts the power-cut file system of the reliability tests.
tq_install_deps() {
  missing=""
  for pkg in cmake make g++ libicu-dev libgtest-dev libc-bin libelf-dev dpkg-dev file groff-base \
             pkg-config fuse3 libfuse3-dev; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing="$missing $pkg"
  done
  if [ -n "$missing" ]; then
    echo "== installing:$missing"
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
