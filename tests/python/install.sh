#!/usr/bin/env bash
# Sets up the Python tests: Debian's packages that they need (installed with apt-get when
# missing and run as root), a venv over Debian's python3 that sees them, and the csvd module
# installed into it from the source tree with pip, as the README says.
#   install.sh SOURCE_DIR BUILD_DIR   (the venv goes to BUILD_DIR/venv, the build to BUILD_DIR/build)
set -euo pipefail

src=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
python=/usr/bin/python3  # Debian's: its python3-* packages are what the venv builds on
# The build needs Python's headers and the wheel package beside setuptools and pybind11 (pip
# builds a wheel without build isolation); the venv needs python3-venv.
packages=(python3-dev python3-numpy python3-pybind11 pybind11-dev python3-setuptools python3-wheel
  python3-venv python3-pytest python3-dask python3-distributed)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
    echo "install.sh: missing Debian packages: ${missing[*]} (apt-get install them as root, or configure with -DCORVANTIX_PYTHON_TESTS=OFF)" >&2
    exit 1
  fi
  echo "install.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
fi

venv=$out/venv
[[ -x $venv/bin/python ]] || "$python" -m venv --system-site-packages "$venv"
# Offline: numpy comes from Debian's site packages, nothing from an index.
export PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 CSVD_BUILD_DIR=$out/build
(cd "$src" && "$venv/bin/pip" install --quiet --no-build-isolation .)
(cd / && "$venv/bin/python" -c 'import csvd; print("install.sh: csvd from", csvd.__file__)')
