#!/usr/bin/env bash
# The start-up benchmark against a bare SDL2 + OpenGL + OpenAL window of our
# own (bench/app/bare_window.cpp, the least any player does before its first
# frame) and ScummVM 2.7 starting Beneath a Steel Sky, all in one Xvfb run: the time from exec to the first frame that is not black, and
# the peak resident memory (VmHWM) at that frame and after a settle time.
# ScummVM's first frame is its own splash, so its game's first frame is the
# first one after it; the time to the splash is printed too.
# usage: bash scripts/bench-startup.sh [GAME_FILE]
# GAME_FILE defaults to the packed demo (build/release/demo/demo.kes, built
# here); any game file the player opens will do.
# Held equal for all: the same outside measurement (scripts/bench_startup.py
# polls the X server for the process's window), one Xvfb screen of
# 1280x1024x24, a 640x480 window (the demo's resolution; ScummVM's 320x200
# game scaled into a window of that size), OpenGL on Mesa's llvmpipe with the
# same LP_NUM_THREADS, sound to null outputs (SDL's dummy driver, OpenAL
# Soft's null driver), a fresh empty HOME each run (the cache folder,
# XDG_CACHE_HOME, lies outside it, see KES_BENCH_SHADER_CACHE), one uncounted warm-up run
# each, then alternating runs. Neither skips its start (ScummVM's intro runs).
# KES_BENCH_RUNS: counted runs of each (default 7);
# KES_BENCH_SHADER_CACHE: "warm" (default) keeps each program's cache folder
# (Mesa's shader cache, our player's linked GL programs) from its warm-up run
# on, as on a user's machine after the first start; "cold" gives every run an
# empty one (a first start ever);
# KES_BENCH_SETTLE: seconds after the first frame before memory is read again
# (default 3);
# KES_BENCH_JOBS: build jobs (default all processors);
# LP_NUM_THREADS: llvmpipe's rasteriser threads (default 0: all drawing in the
# calling thread, so the figures depend less on how busy the other cores are).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="${KES_BUILD_DIR:-$root/build/release}"
runs="${KES_BENCH_RUNS:-7}"
settle="${KES_BENCH_SETTLE:-3}"
sky_data=/usr/share/scummvm/beneath-a-steel-sky
scummvm=/usr/games/scummvm

# ScummVM and its game are only the yardstick, and python3-xlib only reads the
# windows here, so they are asked for by this script and not by the build.
bash scripts/install-deps.sh scummvm beneath-a-steel-sky python3-xlib
if [ ! -f "$sky_data/sky.dsk" ]; then
  echo "bench-startup: no Beneath a Steel Sky data in $sky_data" >&2
  exit 1
fi

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKES_TESTS=OFF -DKES_BENCH=ON >/dev/null
targets=(kesplayer kes_bare_window)
if [ $# -eq 0 ]; then
  if [ ! -f "$root/demo/CMakeLists.txt" ]; then
    echo "bench-startup: there is no demo game to build here; give a game file" >&2
    exit 2
  fi
  targets+=(demo)
  game="$build/demo/demo.kes"
else
  # Absolute: a relative game path would be taken from the player's folder.
  game="$(realpath "$1")"
fi
cmake --build "$build" -j "${KES_BENCH_JOBS:-$(nproc)}" --target "${targets[@]}"
if [ ! -f "$game" ]; then
  echo "bench-startup: no game file $game" >&2
  exit 2
fi

export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
export SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
# Each program as the helper takes it: its command and whether it shows a
# splash of its own before the game (ScummVM shows its logo while it starts
# the engine; the game's first frame is the next picture).
program() {
  python3 -c 'import json, sys; print(json.dumps({"splash": sys.argv[1] == "1", "command": sys.argv[2:]}))' "$@"
}
ours=$(program 0 "$build/src/app/player/kesplayer" -w "$game")
bare=$(program 0 "$build/bench/app/kes_bare_window")
# {HOME} is the run's fresh home: the configuration and saves go there.
theirs=$(program 1 "$scummvm" "--config={HOME}/scummvm.ini" "--savepath={HOME}" --no-fullscreen --gfx-mode=opengl \
  --window-size=640,480 -p "$sky_data" sky)
echo "game: $game"
echo "LP_NUM_THREADS=$LP_NUM_THREADS, $runs runs each, settle ${settle} s"
xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 "$root/scripts/bench_startup.py" "$out" "$runs" "$settle" \
  "kesplayer=$ours" "bare=$bare" "ScummVM=$theirs"
if [ -n "${KES_BENCH_FRAMES:-}" ]; then
  mkdir -p "$KES_BENCH_FRAMES"
  cp "$out"/*.png "$out"/*.log "$out/results.json" "$KES_BENCH_FRAMES"/
  echo "first frames, logs and results in $KES_BENCH_FRAMES"
fi
