#!/usr/bin/env bash
# Builds the interface and then the C++ tree (which packs the interface into
# the executable) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/node_path.sh
if [ -f ui/package.json ]; then
  (cd ui && npm run --silent build)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C build
