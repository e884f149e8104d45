#!/usr/bin/env bash
# Builds the libFuzzer target for CSVD and runs it for a bounded time from the committed seed
# corpus. The corpus is copied to a temporary directory, so the run never changes the tree. Any
# crash, hang (a call over 10 s), leak or failed check fails the script and leaves the input that
# caused it in $BUILD_DIR/fuzz-artifacts/.
#   BUILD_DIR     build directory (default build/fuzz, the fuzz preset's)
#   FUZZ_SECONDS  how long to fuzz (default 60)
#   FUZZ_SEED     libFuzzer's seed (default 1, so that a CI run can be replayed; 0: random)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/fuzz}
seconds=${FUZZ_SECONDS:-60}
seed=${FUZZ_SEED:-1}

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target csvd_fuzz -j "$(nproc)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -R fuzz/corpus "$work/corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

echo "fuzz.sh: csvd_fuzz for ${seconds}s"
"$build/fuzz/csvd_fuzz" -seed="$seed" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$artifacts/" "$work/corpus"
