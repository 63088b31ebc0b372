# Shared steps of scripts/test and scripts/demo. Source it; it defines functions only.
# shellcheck shell=bash

PGTESZT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Everything the build, the tests and the demo need on Debian 12.
PGTESZT_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev libqt6sql6-psql
  libpq-dev postgresql-15 postgresql-client-15
  xvfb xauth xdotool x11-utils
  clang
)

pgteszt_log() { printf '==> %s\n' "$*" >&2; }
pgteszt_die() { printf 'error: %s\n' "$*" >&2; exit 1; }

# Runs a command as root: directly when we are root, else through sudo.
pgteszt_as_root() {
  if [[ $(id -u) -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    pgteszt_die "need root to run: $* (install sudo or run as root)"
  fi
}

# Prints the packages of the arguments that are not installed, one per line.
pgteszt_missing_packages() {
  local pkg status
  for pkg in "$@"; do
    status="$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)"
    [[ $status == "install ok installed" ]] || echo "$pkg"
  done
}

# Installs whatever of the project's packages is missing (nothing when all are there).
pgteszt_install_packages() {
  command -v dpkg-query >/dev/null 2>&1 || pgteszt_die "this script expects Debian 12 (dpkg and apt-get)"
  local missing
  mapfile -t missing < <(pgteszt_missing_packages "${PGTESZT_PACKAGES[@]}")
  if [[ ${#missing[@]} -eq 0 ]]; then
    pgteszt_log "all packages present"
    return 0
  fi
  pgteszt_log "installing: ${missing[*]}"
  pgteszt_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q
  pgteszt_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
  mapfile -t missing < <(pgteszt_missing_packages "${PGTESZT_PACKAGES[@]}")
  [[ ${#missing[@]} -eq 0 ]] || pgteszt_die "still missing after apt-get: ${missing[*]}"
}

# pgteszt_configure BUILD_DIR BUILD_TYPE [cmake args...]
pgteszt_configure() {
  local dir=$1 type=$2
  shift 2
  # A folder configured with another generator cannot be reused as it is.
  if [[ -f $dir/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$dir/CMakeCache.txt"; then
    pgteszt_log "$dir was configured with another generator; configuring it afresh"
    rm -rf -- "$dir/CMakeCache.txt" "$dir/CMakeFiles"
  fi
  pgteszt_log "configuring $dir ($type)"
  cmake -S "$PGTESZT_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@"
}

# pgteszt_build BUILD_DIR [targets...]
pgteszt_build() {
  local dir=$1
  shift
  local targets=()
  [[ $# -eq 0 ]] || targets=(--target "$@")
  pgteszt_log "building $dir"
  cmake --build "$dir" -j2 "${targets[@]}"
}
