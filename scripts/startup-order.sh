#!/usr/bin/env bash
# Writes src/app/player/startup_order.txt: the functions of the player that
# run from its start through its first frames of the demo game, which the
# release link lays out side by side (lld's symbol ordering), so that a start
# maps a few megabytes of the executable fewer (the kernel maps a file's pages
# in 64 KiB runs around each one touched, and start-up code is spread over
# the whole program otherwise). Names that no longer exist are passed over by
# the link, so the list only needs making again when much of the start-up
# work has moved.
# usage: bash scripts/startup-order.sh [SECONDS]  (how long the player runs
# under callgrind, default 90; it needs to reach its first frames)
set -euo pipefail
export LC_ALL=C
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
seconds="${1:-90}"
build="${KES_BUILD_DIR:-$root/build/release}"
bash scripts/build.sh --target kesplayer demo
# callgrind and the X server are only needed here.
bash scripts/install-deps.sh valgrind xvfb xauth

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
player="$build/src/app/player/kesplayer"
export LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe LP_NUM_THREADS=0 SDL_AUDIODRIVER=dummy ALSOFT_DRIVERS=null
export HOME="$out/home" XDG_CACHE_HOME="$out/cache"
mkdir -p "$HOME"
# A first start fills the cache folder, as a user's first start does; the
# second is the one recorded. The interrupt ends the player through its own
# quit, and the profile is written before its shutdown begins.
for pass in fill record; do
  rm -f "$out"/callgrind.*
  timeout -s INT "$seconds" xvfb-run -a -s "-screen 0 1280x1024x24" valgrind --tool=callgrind \
    --callgrind-out-file="$out/callgrind.%p" --dump-before='*ShutdownPlayer*' --compress-strings=no --demangle=no \
    "$player" -w "$build/demo/demo.kes" >"$out/$pass.log" 2>&1 || true
done
profile=$(ls -S "$out"/callgrind.* 2>/dev/null | head -n 1 || true)
if [ -z "$profile" ]; then
  echo "startup-order: no profile was written; see the player's output:" >&2
  cat "$out/record.log" >&2
  exit 1
fi
nm --defined-only "$player" | awk '$2 ~ /^[tTwW]$/ { print $3 }' | sort -u >"$out/symbols"
# The functions of the executable that ran (those callgrind saw cost in).
awk '
  /^ob=/ { ours = ($0 ~ /\/kesplayer$/) }
  /^fn=/ && ours { print substr($0, 4) }
' "$profile" | sort -u | comm -12 - "$out/symbols" >"$root/src/app/player/startup_order.txt"
echo "startup-order: $(wc -l <"$root/src/app/player/startup_order.txt") functions in src/app/player/startup_order.txt"
