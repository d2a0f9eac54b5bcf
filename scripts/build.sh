#!/usr/bin/env bash
# A plain release build of the player and its tools into build/release.
# Arguments go on to the build: `bash scripts/build.sh --target kesplayer`.
# KES_JOBS=N builds N jobs at a time (the number of processors by default):
# `KES_JOBS=2 bash scripts/build.sh`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${KES_JOBS:-$(nproc)}"
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "build.sh: KES_JOBS must be a number of jobs from 1 on, not '$jobs'" >&2
  exit 2
fi
bash scripts/install-deps.sh
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
build="${KES_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKES_TESTS=OFF -DKES_BENCH=OFF
cmake --build "$build" -j "$jobs" "$@"
