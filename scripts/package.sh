#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it with lintian.
#   scripts/package.sh BUILD
# The .deb is left in BUILD/ (plivox-desktop_<version>_<arch>.deb). Fails when lintian reports an
# error (warnings are shown, not fatal).
set -euo pipefail

build=${1:-build}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
cmake --build "$build" --target package
deb=$(ls -t "$build"/plivox-desktop_*.deb | head -n1)
echo "Package: $deb"
dpkg-deb --field "$deb" Package Version Architecture Depends Recommends
if command -v lintian >/dev/null; then
  lintian --fail-on error --info "$deb"
  echo "lintian: no errors"
else
  echo "package: lintian is not installed (make deps installs it)" >&2
  exit 1
fi
