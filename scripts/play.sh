#!/usr/bin/env bash
# Builds the player and the demo game (release, into build/release) and plays
# the demo in a window. Installs the Debian packages that are missing first.
# Arguments go on to kesplayer: `bash scripts/play.sh -ll Info`.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/install-deps.sh
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
build="${KES_BUILD_DIR:-$root/build/release}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKES_TESTS=OFF -DKES_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target kesplayer demo
# The game path is absolute: a relative one would be taken from the player's folder.
exec "$build/src/app/player/kesplayer" -w "$build/demo/demo.kes" "$@"
