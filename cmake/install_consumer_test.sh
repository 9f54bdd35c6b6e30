#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, then configures, builds and runs a small outside
# project that finds the package with find_package and links it.
set -euo pipefail
build_dir=$1
consumer_dir=$2
compiler=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
cmake -S "$consumer_dir" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
"$work/build/consumer"
echo "install consumer ok"
