# Shared steps of scripts/test and scripts/demo. Source it; it defines functions only.
# shellcheck shell=bash

PGTESZT_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Everything the build, the tests and the demo need on Debian 12.
PGTESZT_PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev libgl-dev libqt6sql6-psql
  # the face that stands in for the windows' design font
  fonts-cantarell
  libpq-dev postgresql-15 postgresql-client-15
  # the deployment tests: a connection pooler in front of the test cluster
  pgbouncer
  xvfb xauth xdotool x11-utils libx11-dev libsm-dev libice-dev
  # the window frame: asked of the window manager through xcb; openbox frames the windows in tests
  libxcb1-dev openbox
  clang
  # libFuzzer (scripts/fuzz), gcore for the secrets test, test certificates for TLS
  libclang-rt-14-dev gdb openssl
  # the package test: cpack's dependency scan, the icon's and the desktop entry's checks
  dpkg-dev file desktop-file-utils
  # the accessibility test: the AT-SPI bus and its Python client
  dbus at-spi2-core python3-pyatspi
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

# The compiler cache (ccache), kept between runs on this machine in ~/.cache/ccache: a build
# compiles only what changed since any earlier build of any clone. Paths inside the clone are
# hashed relative to it and the working folder is left out, so a fresh clone in another
# folder finds what an earlier one compiled; the compiler is known by its content, so a
# reinstalled compiler of the same version finds it too.
pgteszt_ccache_env() {
  export CCACHE_BASEDIR="$PGTESZT_ROOT"
  export CCACHE_NOHASHDIR=true
  export CCACHE_COMPILERCHECK=content
  export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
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
  local launcher=()
  if command -v ccache >/dev/null 2>&1; then
    pgteszt_ccache_env
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  pgteszt_log "configuring $dir ($type)"
  cmake -S "$PGTESZT_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@"
}

# pgteszt_configure_plain BUILD_DIR: the program and its tests as the demo and the plain test
# pass run them (g++, optimised; no debug information, which nothing there reads, and no
# benchmark programs, which scripts/bench builds in a folder of its own).
pgteszt_configure_plain() {
  pgteszt_configure "$1" RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2" -DPGTESZT_BUILD_BENCH=OFF
}

# pgteszt_has_target BUILD_DIR TARGET: whether the configured build can make TARGET. The whole
# list is read before it is searched: a search that stops at the first match would close the
# pipe on ninja, and under pipefail its broken pipe would read as "no such target".
pgteszt_has_target() {
  local list
  list=$(ninja -C "$1" -t targets all 2>/dev/null) || return 1
  grep -q "^$2:" <<<"$list"
}

# pgteszt_build BUILD_DIR [targets...]
pgteszt_build() {
  local dir=$1
  shift
  command -v ccache >/dev/null 2>&1 && pgteszt_ccache_env
  local targets=()
  [[ $# -eq 0 ]] || targets=(--target "$@")
  pgteszt_log "building $dir"
  cmake --build "$dir" -j2 "${targets[@]}"
}

# --- Sanitizers and fuzzing (scripts/test, scripts/fuzz) ---

PGTESZT_SANITIZE_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer"
# The libFuzzer programs of tests/fuzz, by their short names.
PGTESZT_FUZZ_TARGETS=(form param config window)

# pgteszt_configure_sanitized BUILD_DIR: one clang build with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer's coverage in every library, for both the
# sanitizer pass of the tests and the fuzz-* programs (-O1 and line tables only keep the
# build and the run quick and the reports readable).
pgteszt_configure_sanitized() {
  local dir=$1
  pgteszt_configure "$dir" RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$PGTESZT_SANITIZE_FLAGS -fsanitize=fuzzer-no-link" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" \
    -DCMAKE_EXE_LINKER_FLAGS="$PGTESZT_SANITIZE_FLAGS" \
    -DPGTESZT_FUZZ=ON -DPGTESZT_BUILD_BENCH=OFF
}

# Sanitizer settings for what runs next: stop at the first error, leaks reported except
# the third-party ones listed (and explained) in tests/sanitizers/lsan.supp.
pgteszt_sanitizer_env() {
  local supp="$PGTESZT_ROOT/tests/sanitizers"
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
  export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
  local symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
  [[ -x $symbolizer ]] && export ASAN_SYMBOLIZER_PATH=$symbolizer
  return 0
}

# pgteszt_run_fuzzers BUILD_DIR SECONDS [target...]: each libFuzzer program for SECONDS,
# from its seeds (tests/fuzz/seeds, the real .form and .ini files) and the corpus grown by
# earlier runs. Prints the executions per target; fails at the first crash, leak, hang or
# sanitizer report and names the input that caused it.
pgteszt_run_fuzzers() {
  local dir=$1 seconds=$2
  shift 2
  local targets=("$@")
  [[ ${#targets[@]} -gt 0 ]] || targets=("${PGTESZT_FUZZ_TARGETS[@]}")
  local t work seed runs cov summary=() failed=0
  pgteszt_sanitizer_env
  for t in "${targets[@]}"; do
    work="$dir/fuzz/$t"
    [[ -x $dir/tests/fuzz/fuzz-$t ]] || pgteszt_die "$dir/tests/fuzz/fuzz-$t is not built (scripts/fuzz builds it)"
    mkdir -p "$work/corpus"
    while IFS= read -r seed; do
      if [[ -d $seed ]]; then
        find "$seed" -maxdepth 1 -type f -exec cp -f -- {} "$work/corpus/" \;
      elif [[ -f $seed ]]; then
        cp -f -- "$seed" "$work/corpus/"
      fi
    done <"$dir/tests/fuzz/fuzz-$t.seeds"
    pgteszt_log "fuzzing $t for ${seconds}s"
    if ! "$dir/tests/fuzz/fuzz-$t" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" \
        >"$work/log" 2>&1; then
      tail -n 60 "$work/log" >&2
      pgteszt_log "fuzz-$t failed; the input is in $work/ (crash-*, leak-*, timeout-*, oom-*)"
      failed=1
    fi
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)"
    cov="$(grep -Eo 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*' "$work/log" | tail -n 1)"
    summary+=("$(printf '%-8s %10s executions in %ss  %s' "$t" "${runs:-?}" "$seconds" "$cov")")
  done
  pgteszt_log "fuzzing done:"
  printf '    %s\n' "${summary[@]}" | tee "$dir/fuzz/summary.txt" >&2
  [[ $failed -eq 0 ]] || pgteszt_die "a fuzz target failed"
}
