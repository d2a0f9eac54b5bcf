#!/usr/bin/env bash
# The sprite benchmark against LOVE 11.4 in one Xvfb run: our manager
# unbatched and batched, LOVE per love.graphics.draw and through a
# SpriteBatch, each drawn straight into the window and through a canvas of the
# render size (our manager's frame: a render target composed onto the window),
# then a table of both and ours/LOVE.
# KES_BENCH_SECONDS: seconds measured per row (default 3);
# KES_BENCH_JOBS: build jobs (default all processors);
# LP_NUM_THREADS: llvmpipe's rasteriser threads, the same for both sides
# (default 0: all drawing in the calling thread, so that the figures follow
# the work of a frame rather than how busy the machine's other cores are).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="$root/build/bench"
seconds="${KES_BENCH_SECONDS:-3}"
counts=(1000 10000)
export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"

if [ "${KES_BENCH_INSIDE:-}" = 1 ]; then
  out="$KES_BENCH_OUT"
  echo "== kesplayer (render_bench_sprites)"
  "$build/bench/render/render_bench_sprites" --benchmark_min_time="$seconds" \
    --benchmark_out="$out/ours.json" --benchmark_out_format=json
  for count in "${counts[@]}"; do
    for mode in sprite batch; do
      for target in window canvas; do
        echo "== LOVE $mode $count $target"
        # An error in LOVE leaves its error screen open: it gets a time limit.
        timeout "$((seconds + 60))" love "$root/bench/render/love_sprites" "$mode" "$count" "$seconds" "$target" |
          tee "$out/love_${mode}_${count}_${target}.txt"
      done
    done
  done
  exit 0
fi

bash scripts/install-deps.sh
# LOVE is only the yardstick of this benchmark, so it is installed here and
# not by install-deps.sh.
if ! dpkg-query -W -f='${Status}' love 2>/dev/null | grep -q "install ok installed"; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  echo "bench-sprites: installing love"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends love
fi

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKES_TESTS=OFF >/dev/null
cmake --build "$build" --target render_bench_sprites -j "${KES_BENCH_JOBS:-$(nproc)}"

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
KES_BENCH_INSIDE=1 KES_BENCH_OUT="$out" xvfb-run -a -s "-screen 0 1280x1024x24" bash "${BASH_SOURCE[0]}"

# Our fps from the JSON (CSV refuses counters that not every row has): the
# "fps" of the run named "Sprites/<count>/<0|1>", one field a line.
ours_fps() {
  awk -v name="\"Sprites/$1/$2\"," '
    $1 == "\"name\":" { found = ($2 == name) }
    found && $1 == "\"fps\":" { sub(/,$/, "", $2); print $2; found = 0 }' "$out/ours.json"
}
love_fps() { awk '$1 == "fps" { print $2 }' "$out/love_$1_$2_$3.txt"; }
ratio() { awk -v a="${1:-0}" -v b="${2:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

echo
echo "LP_NUM_THREADS=$LP_NUM_THREADS"
printf '%-6s  %-10s  %9s  %11s  %9s  %11s  %9s\n' count mode "ours fps" "LOVE window" ours/LOVE "LOVE canvas" ours/LOVE
for count in "${counts[@]}"; do
  for mode in sprite batch; do
    batched=0
    label="per-sprite"
    if [ "$mode" = batch ]; then
      batched=1
      label="batched"
    fi
    ours="$(ours_fps "$count" "$batched")"
    window="$(love_fps "$mode" "$count" window)"
    canvas="$(love_fps "$mode" "$count" canvas)"
    printf '%-6s  %-10s  %9.1f  %11.1f  %9s  %11.1f  %9s\n' "$count" "$label" "${ours:-0}" "${window:-0}" \
      "$(ratio "$ours" "$window")" "${canvas:-0}" "$(ratio "$ours" "$canvas")"
  done
done
