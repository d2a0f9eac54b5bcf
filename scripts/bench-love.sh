# Sourced by the benchmarks measured against LOVE 11.4: the packages, LOVE
# itself (only the yardstick, so asked for here and not by the build) and a
# Release build of the benchmark program given, into $build.
bench_install_and_build() {
  local target="$2"  # $1 names the calling benchmark
  bash scripts/install-deps.sh love
  export CCACHE_BASEDIR="$root"
  export CCACHE_NOHASHDIR=1
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKES_TESTS=OFF >/dev/null
  cmake --build "$build" --target "$target" -j "${KES_BENCH_JOBS:-$(nproc)}"
}
