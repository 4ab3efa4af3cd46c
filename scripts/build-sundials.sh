#!/usr/bin/env bash
# Builds the parts of SUNDIALS the engine links (CVODES, KINSOL, the serial
# vector, dense and sparse matrices, the dense and KLU solvers) from Debian's
# own source package, with optimisation, into PREFIX, as static libraries.
# Debian's packaged libraries are built without optimisation: its rules set
# CMAKE_C_FLAGS, which replaces the optimisation flags dpkg would add.
#
#   scripts/build-sundials.sh PREFIX WORK_DIR
#
# The source is the version of the installed libsundials-dev, fetched by
# apt-get from Debian's archive: apt checks every file against the archive's
# signed index, and nothing unverified is built. apt's state for this is
# kept under WORK_DIR, apart from the system's. A build already in PREFIX
# for the same version and flags is kept as it is. Exit 1 (with the reason
# on stderr, the tools' output in WORK_DIR/build.log) when anything fails.
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: $0 PREFIX WORK_DIR" >&2; exit 2; }
prefix=$1
work=$2
# Both are emptied before they are filled: only directories of their own.
case "$prefix:$work" in
  /?*/?*:/?*/?*) ;;
  *) echo "$0: PREFIX and WORK_DIR must be absolute paths of their own directories" >&2; exit 2 ;;
esac
flags="-O2 -DNDEBUG -ffp-contract=off"

fail() {
  echo "SUNDIALS from source: $*" >&2
  exit 1
}

command -v dpkg-query >/dev/null || fail "not a Debian system (no dpkg-query)"
version=$(dpkg-query -W -f='${source:Version}' libsundials-dev 2>/dev/null) ||
  fail "libsundials-dev is not installed"
[ -n "$version" ] || fail "libsundials-dev is not installed"
stamp="sundials $version, C flags $flags"
if [ -f "$prefix/adm1-stamp" ] && [ "$(cat "$prefix/adm1-stamp")" = "$stamp" ]; then
  exit 0
fi
# shellcheck source=/dev/null
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[ -n "$codename" ] || fail "/etc/os-release names no Debian release"
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
[ -f "$keyring" ] || fail "no Debian archive keyring at $keyring"
for tool in apt-get dpkg-source cmake ninja; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

rm -rf "$work"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/src"
log=$work/build.log
echo "deb-src [signed-by=$keyring] http://deb.debian.org/debian $codename main" \
  > "$work/apt/sources.list"
apt=(apt-get -q
     -o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
     -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
     -o Acquire::Retries=0 -o Acquire::http::Timeout=20 -o APT::Sandbox::User=root)

echo "Building SUNDIALS $version from Debian's source package with optimisation" \
     "(once for this build tree; details in $log)" >&2
"${apt[@]}" update > "$log" 2>&1 || fail "cannot read Debian's source index (see $log)"
(cd "$work/src" && "${apt[@]}" source "sundials=$version") >> "$log" 2>&1 ||
  fail "cannot fetch the source of sundials $version (see $log)"
source_dir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'sundials-*' | head -n 1)
[ -n "$source_dir" ] || fail "the source package unpacked to no sundials-* directory"

cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="$flags" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DBUILD_ARKODE=OFF -DBUILD_CVODE=OFF -DBUILD_CVODES=ON -DBUILD_IDA=OFF -DBUILD_IDAS=OFF \
  -DBUILD_KINSOL=ON -DENABLE_KLU=ON -DKLU_INCLUDE_DIR=/usr/include/suitesparse \
  -DKLU_LIBRARY_DIR="/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null ||
                                gcc -print-multiarch)" \
  -DEXAMPLES_ENABLE_C=OFF -DEXAMPLES_ENABLE_CXX=OFF -DEXAMPLES_INSTALL=OFF \
  -DBUILD_BENCHMARKS=OFF >> "$log" 2>&1 || fail "its configuration failed (see $log)"
cmake --build "$work/build" >> "$log" 2>&1 || fail "its build failed (see $log)"
rm -rf "$prefix"
cmake --install "$work/build" >> "$log" 2>&1 || fail "its installation failed (see $log)"
echo "$stamp" > "$prefix/adm1-stamp"
# The source and its build are not needed once installed.
rm -rf "$work/src" "$work/build" "$work/apt"
