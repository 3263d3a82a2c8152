#!/bin/sh
# The test command's first check: with the package installed it stops at
# once and says so; with the package absent, or removed but its
# configuration file kept, it goes on.  dpkg-query is replaced by a stub
# that reports the state asked for.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
stub=$(mktemp -d)
trap 'rm -rf "$stub"' EXIT
failures=0

check() {  # STATE EXPECTED-STATUS
  printf '#!/bin/sh\n[ -n "%s" ] || exit 1\necho "%s"\n' "$1" "$1" >"$stub/dpkg-query"
  chmod +x "$stub/dpkg-query"
  err=$(PATH="$stub:$PATH" sh -c ". '$root/scripts/deps.sh'; tq_refuse_installed_package test.sh; echo went-on" 2>&1)
  status=$?
  if [ "$status" -ne "$2" ]; then
    echo "state '$1': status $status, expected $2: $err" >&2
    failures=$((failures + 1))
  fi
  if [ "$2" -eq 1 ] && [ "$err" != "test.sh: zqbrd26 is already installed here; remove it first (dpkg -P zqbrd26)" ]; then
    echo "state '$1': said '$err'" >&2
    failures=$((failures + 1))
  fi
}

check "install ok installed" 1
check "" 0
check "deinstall ok config-files" 0
[ "$failures" -eq 0 ]
