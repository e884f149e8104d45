# Shared by .ci/aarch64.sh and .ci/platforms.sh (sourced, not run): Debian packages installed when
# missing, commands whose output is shown only when they fail, and the x87 unit's results that the
# other platforms' builds are compared with.

# Installs those of the named Debian packages that are missing.
install_missing() {
  local need=() package sudo=()
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
      need+=("$package")
  done
  ((${#need[@]})) || return 0
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing ${need[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${need[@]}" >/dev/null
}

# Runs a command with its output in a log, shown only when it fails.
logged() {
  local log=$1
  shift
  "$@" >"$log" 2>&1 || { cat "$log"; return 1; }
}

# x87_results ROOT DIR CASES SEED JOBS: the default (x87) build of ROOT in DIR, and its results
# beside it: DIR/vectors.txt, CASES seeded SoftExt vectors, and DIR/bits.txt, the whole bit dump.
x87_results() {
  local root=$1 dir=$2 cases=$3 seed=$4 jobs=$5
  mkdir -p "$(dirname "$dir")"
  logged "$dir.configure.log" cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release \
    -DCORVANTIX_TESTS=OFF
  logged "$dir.build.log" cmake --build "$dir" --target soft_ext_stress csvd_bitdump -j "$jobs"
  "$dir/tools/softext/soft_ext_stress" --write "$dir/vectors.txt" --cases "$cases" --seed "$seed"
  "$dir/tools/bitdump/csvd_bitdump" >"$dir/bits.txt"
}
