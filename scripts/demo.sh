#!/usr/bin/env bash
# Builds the demo scenario program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
talvore_ensure_packages

cmake --preset release >/dev/null
cmake --build --preset release --target demo >/dev/null
demo=build/release/examples/demo
set -x
"$demo"
