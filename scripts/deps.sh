# Sourced by the other scripts: makes sure the Debian packages the build needs are present.
# As root it installs what is missing (one apt-get update, only when something is missing);
# otherwise it names the packages to install and stops.
talvore_packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libexpected-dev nlohmann-json3-dev libspdlog-dev
  faketime libfaketime valgrind
)

talvore_ensure_packages() {
  local missing=() pkg
  for pkg in "${talvore_packages[@]}" "$@"; do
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
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}
