#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, if any are
# missing. As root it runs apt-get; otherwise it prints the line to run.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config make
  # SUNDIALS from Debian's source package (scripts/build-sundials.sh)
  dpkg-dev debian-archive-keyring
  libsundials-dev libsuitesparse-dev libeigen3-dev liblapack-dev
  libcli11-dev libtomlplusplus-dev nlohmann-json3-dev libcsv-dev
  libfmt-dev libceres-dev libudunits2-dev libboost-math-dev
  libopenmpi-dev openmpi-bin
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  gnuplot-nox
  python3 python3-dev pybind11-dev python3-numpy python3-pandas python3-pytest python3-matplotlib
  python3-venv python3-setuptools python3-pip python3-scipy
  octave liboctave-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing Debian packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
