# Sourced by the scripts: installs the Debian packages the build needs when
# one of them is missing.
tq_install_deps() {
  missing=""
  for pkg in cmake make g++ libicu-dev libgtest-dev libc-bin; do
    dpkg -s "$pkg" >/dev/null 2>&1 || missing="$missing $pkg"
  done
  if [ -n "$missing" ]; then
    echo "== installing:$missing"
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
  fi
}
