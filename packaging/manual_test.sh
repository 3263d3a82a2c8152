#!/bin/sh
# Renders the manual page with every groff warning switched on; any
# diagnostic fails the test.
#
#   manual_test.sh MANUAL
set -eu
manual=$1
command -v groff >/dev/null 2>&1 || {
  echo "FAIL: groff is missing (Debian package groff-base)" >&2
  exit 1
}
diagnostics=$(LC_ALL=C groff -man -Tutf8 -ww -z "$manual" 2>&1) || {
  printf '%s\n' "$diagnostics" >&2
  echo "FAIL: groff failed on $manual" >&2
  exit 1
}
if [ -n "$diagnostics" ]; then
  printf '%s\n' "$diagnostics" >&2
  echo "FAIL: groff warns about $manual" >&2
  exit 1
fi
echo "ok: $manual renders cleanly"
