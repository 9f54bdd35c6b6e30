# shellcheck shell=bash
# Sourced by the other scripts: makes sure the Debian packages a command needs are present.
# As root it installs what is missing (one apt-get update, only when something is missing);
# otherwise it names the packages to install and stops.

# Enough to build the libraries and the demo.
talvore_build_packages=(cmake ninja-build g++ libexpected-dev)
# Tests, benchmarks, fuzzing and memory checks. clang 14 is Debian 12's clang; its runtime
# package carries libFuzzer and the sanitizer runtimes.
talvore_test_packages=(
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libspdlog-dev libfaketime valgrind
)

talvore_ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages; install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" \
    >/dev/null
}
