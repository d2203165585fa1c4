#!/bin/sh
# Installs every Debian package that the build, the tests and the benchmarks
# need; does nothing when they are all present.
set -e
packages="cmake g++ make pkgconf tcl8.6-dev tk8.6-dev tcl-vfs zlib1g-dev xvfb xauth
  libgtest-dev tcl8.6 tk8.6-doc libsqlite3-tcl clang libclang-rt-14-dev"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
echo "installing:$missing"
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
