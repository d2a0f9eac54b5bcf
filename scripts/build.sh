#!/usr/bin/env bash
# A plain release build of the player and its tools into build/release.
# Arguments go on to the build: `bash scripts/build.sh --target kesplayer`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
build="${KES_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKES_TESTS=OFF -DKES_BENCH=OFF
cmake --build "$build" -j "$(nproc)" "$@"
