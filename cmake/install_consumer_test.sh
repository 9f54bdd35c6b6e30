#!/usr/bin/env bash
# Installs the build tree into a temporary prefix, then configures, builds and runs a small outside
# project that finds the package with find_package and links it. The outside project sets no C++
# standard: the package's targets must bring their own.
set -euo pipefail
build_dir=$1
consumer_dir=$2
compiler=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Quiet when it works; the whole output of a failed step otherwise.
quiet() {
  if ! "$@" >"$work/log" 2>&1; then
    cat "$work/log"
    exit 1
  fi
}

quiet cmake --install "$build_dir" --prefix "$work/prefix"
quiet cmake -S "$consumer_dir" -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_PREFIX_PATH="$work/prefix"
quiet cmake --build "$work/build"
"$work/build/consumer"
echo "install consumer ok"
