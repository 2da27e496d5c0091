#!/usr/bin/env bash
# Builds VornPlay, writes a sample movie with the movie writer and plays it with vornplay, ending
# with the playback summary. Without a display (a server) the movie plays offscreen with no sound
# device, and the summary shows that it played.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)" --target vorn vornplay_program
mkdir -p build/sample
./build/tools/vorn encode --sample build/sample/sample.vrn
./build/tools/vornplay -S build/sample/sample.vrn
