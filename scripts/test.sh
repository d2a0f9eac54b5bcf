#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test under a virtual X server. Exits non-zero on any failure.
# Arguments go on to ctest: `bash scripts/test.sh -R GLDevice` runs only the
# tests whose names match, and then only the programs that hold them are
# built, with what they need (scripts/test-selection.py finds them; a
# selection it cannot tell before a build, or one of every program, builds
# everything). With `--tsan` first, the build (in build/tsan) uses
# ThreadSanitizer instead, for the tests of threaded code:
# `bash scripts/test.sh --tsan -R PreloadStress`. KES_JOBS=N builds and runs
# N jobs at a time (the number of processors by default):
# `KES_JOBS=2 bash scripts/test.sh -R GLDevice`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
start=$(date +%s)
# Each phase's wall time, printed as it ends and again at the end.
phases=()
phase_start=$start
phase_done() {
  local now
  now=$(date +%s)
  phases+=("$1 $(( now - phase_start )) s")
  echo "test.sh: $1 took $(( now - phase_start )) s"
  phase_start=$now
}
jobs="${KES_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "test.sh: KES_JOBS must be a number of jobs from 1 on, not '$jobs'" >&2
  exit 2
fi
tsan=0
if [[ "${1:-}" == "--tsan" ]]; then
  tsan=1
  shift
fi

bash scripts/install-deps.sh
phase_done deps

if (( tsan )); then
  build="${KES_TEST_BUILD_DIR:-$root/build/tsan}"
  sanitizers=(-DKES_SANITIZE=OFF -DKES_TSAN=ON)
else
  build="${KES_TEST_BUILD_DIR:-$root/build/test}"
  sanitizers=(-DKES_SANITIZE=ON -DKES_TSAN=OFF)
fi
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"
# Precompiled headers: ccache keeps them and the files that use them only when
# it may overlook their macros, time stamps and the fresh clone's file times.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"

# Line tables are all the sanitizers' reports need; full debug information
# made a cold build on two cores about a tenth slower.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${sanitizers[@]}" \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1
phase_done configure
# A run of chosen tests builds the programs that hold them: found from the
# sources, then once more from what CTest knows after that build (a program
# built before and out of date). Without arguments, everything.
selection=()
if (( $# > 0 )); then
  mapfile -t selection < <(python3 scripts/test-selection.py "$build" "$@")
fi
if (( ${#selection[@]} == 0 )); then
  cmake --build "$build" -j "$jobs"
else
  echo "test.sh: building the programs of the chosen tests: ${selection[*]}"
  cmake --build "$build" -j "$jobs" --target "${selection[@]}"
  mapfile -t selection < <(python3 scripts/test-selection.py "$build" "$@")
  if (( ${#selection[@]} == 0 )); then
    cmake --build "$build" -j "$jobs"
  else
    cmake --build "$build" -j "$jobs" --target "${selection[@]}"
  fi
fi
# The test files of a folder share one program: no two may define one name.
python3 scripts/check-test-clashes.py "$build"
phase_done build

# A fresh build folder has no timings of earlier runs; the recorded ones let
# the slow tests start first, so that the run does not end waiting on them.
costs="$build/Testing/Temporary/CTestCostData.txt"
if [[ ! -f "$costs" ]]; then
  mkdir -p "$(dirname "$costs")"
  cp tests/ctest_costs.txt "$costs"
fi

# Stacks are left as addresses in the first run: the leak check symbolises a
# frame of every suppressed driver leak, and the symboliser's first use reads
# the symbol tables of every loaded library (libLLVM's among them), about a
# fifth of each GL test's processor time. Failed tests run again with names.
symbolize_rerun=0
if [[ -z "${ASAN_OPTIONS:-}" ]]; then
  symbolize_rerun=1
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:symbolize=0"
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
# Tests that talk to OpenAL pick their own driver; keep the default from
# trying real hardware.
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
cd "$build"
status=0
# -noreset: the server would reset whenever its last client has gone, and a
# test program that starts meanwhile could not reach it.
ctest_log="$build/Testing/Temporary/test-sh-ctest.log"
mkdir -p "$(dirname "$ctest_log")"
set +e
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --output-on-failure -j "$jobs" --timeout 600 "$@" 2>&1 | tee "$ctest_log"
status=${PIPESTATUS[0]}
if (( status != 0 && symbolize_rerun && tsan == 0 )); then
  echo "test.sh: the failed tests again, with function names and lines in their reports"
  ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:symbolize=1" xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --rerun-failed --output-on-failure -j "$jobs" --timeout 600 2>&1 |
    tee "$build/Testing/Temporary/test-sh-rerun.log"
fi
set -e
phase_done tests
# What the next change costs: the slowest tests of this run and the slowest
# units of the last build (ninja's log holds each output's latest build).
# Only a report: head ends its pipe early, which pipefail must not count.
report_slowest() {
  set +o pipefail
  echo "test.sh: the ten slowest tests"
  sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$ctest_log" |
    sort -rn | head -10 | awk '{ printf "  %8.1f s  %s\n", $1, $2 }'
  echo "test.sh: the build's ten slowest units"
  awk -F'\t' 'NR > 1 { cost[$4] = $2 - $1 } END { for (o in cost) printf "%d\t%s\n", cost[o], o }' \
    "$build/.ninja_log" | sort -rn | head -10 | awk -F'\t' '{ printf "  %8.1f s  %s\n", $1 / 1000, $2 }'
  set -o pipefail
}
report_slowest || true
summary=$(printf '%s, ' "${phases[@]}")
echo "test.sh: ${summary%, }; finished in $(( $(date +%s) - start )) s"
exit $status
