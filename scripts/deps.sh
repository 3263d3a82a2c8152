# Sourced by the scripts: installs the Debian packages the build needs when
# one of them is missing.  dpkg-dev and file let CPack work out the Debian
# package's dependencies; groff-base renders the manual page in its test;
# fuse3 builds and mounts the power-cut file system of the reliability tests.
tq_install_deps() {
  missing=""
  for pkg in cmake make g++ libicu-dev libgtest-dev libc-bin dpkg-dev file groff-base \
             pkg-config fuse3 libfuse3-dev; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing="$missing $pkg"
  done
  if [ -n "$missing" ]; then
    echo "== installing:$missing"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
  fi
}
