#!/usr/bin/env bash
# Builds the demo scenario program, lists its scenarios, runs two of them, and shows a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
talvore_ensure_packages "${talvore_build_packages[@]}"

cmake --preset demo >/dev/null
cmake --build --preset demo --target demo >/dev/null
demo=build/demo/examples/demo

run() {
  echo "\$ demo $*"
  "$demo" "$@" || echo "(exit status $?)"
  echo
}
run --help
run --list-scenarios
run --name accounts.login --input guest
run --name accounts.quota --input 524288
run --name accounts.login --input intruder
