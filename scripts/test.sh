#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test under a virtual X server. Exits non-zero on any failure.
# Arguments go on to ctest: `bash scripts/test.sh -R GLDevice` runs only the
# tests whose names match.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
start=$(date +%s)

bash scripts/install-deps.sh

build="${KES_TEST_BUILD_DIR:-$root/build/test}"
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKES_SANITIZE=ON
cmake --build "$build" -j "$(nproc)"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Tests that talk to OpenAL pick their own driver; keep the default from
# trying real hardware.
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
cd "$build"
status=0
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@" || status=$?
echo "test.sh: finished in $(( $(date +%s) - start )) s"
exit $status
