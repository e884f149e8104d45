#!/usr/bin/env bash
# Makes sure Octave and its MEX compiler (mkoctfile) are there: Debian's octave and
# liboctave-dev, installed with apt-get when missing and run as root.
#   install.sh   (no arguments; prints where mkoctfile is)
set -euo pipefail

packages=(octave liboctave-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
    echo "install.sh: missing Debian packages: ${missing[*]} (apt-get install them as root, or configure without -DCORVANTIX_OCTAVE=ON)" >&2
    exit 1
  fi
  echo "install.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  # Octave's recommended packages (documentation, GUI helpers) are not needed to run a script.
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
echo "install.sh: $(command -v mkoctfile) ($(octave-cli --version | head -1))"
