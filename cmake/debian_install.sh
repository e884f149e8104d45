#!/usr/bin/env bash
# Installs the Debian packages named that are missing, with apt-get as root, for a build option
# that needs them (CORVANTIX_OCTAVE: octave liboctave-dev; CORVANTIX_FORTRAN: gfortran).
#   debian_install.sh OPTION PACKAGE...
set -euo pipefail

option=$1
shift
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]})) || exit 0
if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
  echo "debian_install.sh: $option needs the Debian packages ${missing[*]} (apt-get install them as root, or configure with -D$option=OFF)" >&2
  exit 1
fi
echo "debian_install.sh: installing ${missing[*]} for $option"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=600 update -qq
# Recommended packages (documentation, GUI helpers) are not needed to build and run the tests.
apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
