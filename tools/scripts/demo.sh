#!/usr/bin/env bash
# Builds VornPlay, writes a sample movie with the movie writer and shows what `vorn info` says of it.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target vorn
mkdir -p build/sample
./build/tools/vorn encode --sample build/sample/sample.vrn
./build/tools/vorn info build/sample/sample.vrn
