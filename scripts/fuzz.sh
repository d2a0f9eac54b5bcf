#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs each for a
# number of seconds, as many at a time as there are cores. Each target starts
# from the inputs kept for it in tests/data/fuzz/<target>/ and writes what it
# finds under build/fuzz/runs/<target>/. Undefined behaviour stops a target
# like a crash does. Prints one line per target: runs per second and the
# finding, if any; exits non-zero when a target stopped on one.
#
#   bash scripts/fuzz.sh [-t SECONDS] [-j JOBS] [TARGET...]
#
# -t: seconds per target (default 30); -j: targets at a time (default: the
# cores); TARGET: names such as scene_fuzz_way_system (default: all).
# KES_FUZZ_SKIP_BUILD=1 runs what build/fuzz holds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

seconds=30
jobs="$(nproc)"
while getopts "t:j:" option; do
  case "$option" in
    t) seconds="$OPTARG" ;;
    j) jobs="$OPTARG" ;;
    *) sed -n '2,13p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

# Every fuzz/<folder>/fuzz_<name>.cpp is the target <folder>_fuzz_<name>,
# with the folder's slashes as underscores; the source goes with it.
declare -A sources
while IFS= read -r src; do
  rel="${src#fuzz/}"
  folder="$(dirname "$rel")"
  sources["${folder//\//_}_$(basename "$rel" .cpp)"]="$src"
done < <(find fuzz -name 'fuzz_*.cpp' | sort)
if (( $# > 0 )); then
  targets=("$@")
else
  mapfile -t targets < <(printf '%s\n' "${!sources[@]}" | sort)
fi
for target in "${targets[@]}"; do
  [[ -n "${sources[$target]:-}" ]] || { echo "fuzz.sh: no target $target" >&2; exit 2; }
done

build="$root/build/fuzz"
if [[ "${KES_FUZZ_SKIP_BUILD:-0}" != 1 ]]; then
  # Only this build needs clang and its fuzzer runtime; the test build uses GCC.
  bash scripts/install-deps.sh clang libclang-rt-14-dev
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKES_FUZZ=ON -DKES_TESTS=OFF -DKES_BENCH=OFF >/dev/null
  cmake --build "$build" -j "$jobs" --target "${targets[@]}"
fi

export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
export ALSOFT_DRIVERS="${ALSOFT_DRIVERS:-null}"
runs="$build/runs"
mkdir -p "$runs"

# One target: its own corpus first (libFuzzer adds to the first folder only),
# then the kept inputs, by absolute paths (some targets change the current
# folder); a folder's lsan.supp holds its library's known leaks.
run_one() {
  local target="$1" src="${sources[$1]}"
  local dir="$runs/$target" program
  program="$(find "$build/fuzz" -type f -name "$target" -perm -u+x | head -n 1)"
  rm -rf "$dir" && mkdir -p "$dir/corpus"
  if [[ -z "$program" ]]; then
    echo "no program" >"$dir/log"
    return
  fi
  local seeds=()
  [[ -d "$root/tests/data/fuzz/$target" ]] && seeds+=("$root/tests/data/fuzz/$target")
  local supp="$root/$(dirname "$src")/lsan.supp"
  (
    cd "$dir"
    [[ -f "$supp" ]] && export LSAN_OPTIONS="suppressions=$supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    "$program" -max_total_time="$seconds" -timeout="${KES_FUZZ_TIMEOUT:-25}" -print_final_stats=1 \
      -artifact_prefix="$dir/" "$dir/corpus" "${seeds[@]}" >"$dir/log" 2>&1 || true
  )
}

# Up to `jobs` targets at a time.
running=0
for target in "${targets[@]}"; do
  if (( running >= jobs )); then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$target" &
  running=$((running + 1))
done
wait

status=0
printf '%-44s %10s  %s\n' target runs/s result
for target in "${targets[@]}"; do
  log="$runs/$target/log"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  artifact="$(find "$runs/$target" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | head -n 1)"
  finding="$(grep -m 1 -E 'runtime error:|ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|^no program' "$log" || true)"
  if [[ -n "$artifact" || -n "$finding" || -z "$rate" ]]; then
    status=1
    printf '%-44s %10s  FINDING %s %s\n' "$target" "${rate:--}" "${finding:-(no statistics; see $log)}" \
      "${artifact:+($artifact)}"
  else
    printf '%-44s %10s  ok\n' "$target" "$rate"
  fi
done
exit $status
