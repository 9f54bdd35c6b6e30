#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a short while (FUZZ_SECONDS, default 60) over its
# committed seed corpus. New inputs go to a temporary folder; the committed corpus is not changed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
talvore_ensure_packages "${talvore_build_packages[@]}" "${talvore_test_packages[@]}"

seconds=${FUZZ_SECONDS:-60}
cmake --preset fuzz -DTALVORE_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build --preset fuzz
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A crashing input is kept for reproduction, outside the scratch corpus.
artifacts=build/fuzz/artifacts
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  echo "=== fuzz $name (${seconds}s) ==="
  mkdir -p "$scratch/$name" "$artifacts/$name"
  log="$scratch/$name.log"
  if ! "build/fuzz/fuzz/${name}_fuzz" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name/" "$scratch/$name" "$corpus" >"$log" 2>&1; then
    cat "$log"
    echo "fuzz $name failed; the input is in $artifacts/$name/" >&2
    exit 1
  fi
  tail -n 12 "$log"
done
