#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and the sanitizers and runs each for a bounded time.
# Usage: fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds="${1:-60}"
bash tools/scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)"
status=0
for target in build-fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="build-fuzz/corpus/$name"
  mkdir -p "$corpus"
  # Seed inputs come from the target itself (it writes them when asked), so nothing binary is committed.
  VORN_FUZZ_WRITE_SEEDS="$corpus" "$target" -runs=0 >/dev/null 2>&1 || true
  echo "Fuzzing $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=262144 \
        -print_final_stats=1 "$corpus" 2> "build-fuzz/$name.log"; then
    status=1
    tail -n 60 "build-fuzz/$name.log"
  else
    grep -E "^(stat::number_of_executed_units|Done)" "build-fuzz/$name.log" || true
  fi
done
exit $status
