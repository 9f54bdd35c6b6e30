#!/usr/bin/env bash
# Builds everything and runs every test: release (g++), clang, address+undefined and thread
# sanitizer builds, each with warnings as errors; then the process-level programs under valgrind's
# memcheck, and a short run of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
talvore_ensure_packages "${talvore_build_packages[@]}" "${talvore_test_packages[@]}"

read -ra presets <<<"${TALVORE_PRESETS:-release clang asan tsan}"
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  cmake --preset "$preset" -DTALVORE_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

echo "=== valgrind ==="
bash scripts/valgrind.sh

# A short run of every fuzz target over its seed corpus.
bash scripts/fuzz.sh
