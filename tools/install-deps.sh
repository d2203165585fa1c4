#!/bin/sh
# Installs every Debian package that the build, the tests and the benchmarks
# need, makes the locale the tests use, and unpacks the source of Debian's tcl8.6 package into .deps/tcl8.6,
# from which the sanitizer build makes its own Tcl library; does nothing when
# all of it is there already.
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
packages="cmake g++ make pkgconf tcl8.6-dev tk8.6-dev tcl-vfs zlib1g-dev xvfb xauth
  libgtest-dev tcl8.6 tk8.6-doc libsqlite3-tcl clang libclang-rt-14-dev
  dpkg-dev xz-utils debian-archive-keyring tkcon locales iproute2"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
updated=""

missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  $sudo apt-get update -q
  updated=yes
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends $missing
fi

# The non-UTF-8 locale in which the suite runs Tcl's own tests
# (tests/CMakeLists.txt), added to the machine's locales when it lacks it.
if ! locale -a 2>/dev/null | grep -qx 'de_DE.iso885915'; then
  echo "generating the locale de_DE.ISO-8859-15"
  $sudo localedef -i de_DE -f ISO-8859-15 de_DE.ISO-8859-15
fi

# The Tcl source: the very version that the installed headers and library
# were built from, so that both builds see the same Tcl.
tcl_src="$root/.deps/tcl8.6"
version=$(dpkg-query -W -f='${source:Version}' tcl8.6-dev)
if [ -f "$tcl_src/debian/changelog" ] &&
   [ "$(dpkg-parsechangelog -l "$tcl_src/debian/changelog" -S Version)" = "$version" ]; then
  exit 0
fi
echo "fetching the source of tcl8.6 $version"

# deb-src entries for the Debian archives that apt already uses: each
# repository and suite whose Release file says Origin: Debian.  The fields
# come from the machine's package lists, read once after an update.
debian_repos() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' \
    'Identifier: Packages' 'Origin: Debian' | sort -u
}
repos=$(debian_repos)
if [ -z "$repos" ] && [ -z "$updated" ]; then
  $sudo apt-get update -q
  repos=$(debian_repos)
fi
if [ -z "$repos" ]; then
  echo "install-deps.sh: no Debian archive among apt's sources; cannot fetch the tcl8.6 source" >&2
  exit 1
fi

# A private apt state in a temporary directory: its own source list, package
# lists and cache, so that the machine's sources, lists and caches stay as
# they are.  The machine's apt.conf.d still applies (proxies, validity
# checks), but not its hooks that run after an update, which are for the
# machine's own lists.
apt_dir=$(mktemp -d)
trap 'rm -rf "$apt_dir"' EXIT
chmod 755 "$apt_dir"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" \
  "$apt_dir/get"
: >"$apt_dir/sources.list"
echo "$repos" | while read -r uri suite component; do
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $suite $component"
done >"$apt_dir/sources.list.d/debian-src.list"
cat >"$apt_dir/apt.conf" <<EOF
Dir::Etc::SourceList "$apt_dir/sources.list";
Dir::Etc::SourceParts "$apt_dir/sources.list.d";
Dir::State::Lists "$apt_dir/lists";
Dir::Cache "$apt_dir/cache";
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
EOF
# apt downloads as the user _apt when run as root: it must be able to write
# where the files go.
if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then
  chown _apt "$apt_dir/get"
fi
apt-get -c "$apt_dir/apt.conf" -qq update
if ! (cd "$apt_dir/get" && apt-get -c "$apt_dir/apt.conf" -qq source "tcl8.6=$version" >/dev/null); then
  echo "install-deps.sh: could not fetch the source of tcl8.6 $version, the version of the" \
    "installed tcl8.6-dev; if the archive has a newer one, upgrade tcl8.6-dev, libtcl8.6 and" \
    "tcl8.6 and run this again" >&2
  exit 1
fi
unpacked=$(find "$apt_dir/get" -mindepth 1 -maxdepth 1 -type d -name 'tcl8.6-*')
if [ ! -f "$unpacked/unix/configure" ]; then
  echo "install-deps.sh: apt-get source tcl8.6=$version did not unpack a Tcl source tree" >&2
  exit 1
fi
mkdir -p "$root/.deps"
rm -rf "$tcl_src" "$tcl_src.new"
mv "$unpacked" "$tcl_src.new"
mv "$tcl_src.new" "$tcl_src"
echo "unpacked tcl8.6 $version into .deps/tcl8.6"
