# Sourced by the benchmarks measured against LOVE 11.4: the packages, LOVE
# itself (only the yardstick, so not in install-deps.sh) and a Release build
# of the benchmark program given, into $build.
bench_install_and_build() {
  local name="$1" target="$2"
  bash scripts/install-deps.sh
  if ! dpkg-query -W -f='${Status}' love 2>/dev/null | grep -q "install ok installed"; then
    local sudo=""
    if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    echo "$name: installing love"
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends love
  fi
  export CCACHE_BASEDIR="$root"
  export CCACHE_NOHASHDIR=1
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKES_TESTS=OFF >/dev/null
  cmake --build "$build" --target "$target" -j "${KES_BENCH_JOBS:-$(nproc)}"
}
