#!/usr/bin/env bash
# The sprite benchmark against LOVE 11.4 in one Xvfb run: our manager
# unbatched and batched, LOVE per love.graphics.draw and through a
# SpriteBatch, each drawn straight into the window and through a canvas of the
# render size (our manager's frame: a render target composed onto the window),
# then a table of both and ours/LOVE.
# KES_BENCH_SECONDS: seconds measured per row (default 3);
# KES_BENCH_ROUNDS: rounds, each running ours and then LOVE (default 2), so
# that a busy machine weighs on both alike;
# KES_BENCH_JOBS: build jobs (default all processors); KES_BENCH_SKIP_BUILD=1
# runs what build/bench holds without installing or building;
# LP_NUM_THREADS: llvmpipe's rasteriser threads, the same for both sides
# (default 0: all drawing in the calling thread, so that the figures follow
# the work of a frame rather than how busy the machine's other cores are).
# Besides fps the table gives processor time per frame (cpu ms) and the
# ratio of LOVE's to ours, which a loaded machine disturbs less; "bare" is the
# processor ms of our bare GL program (one draw per sprite, or one for all when
# batched) and "cpu/bare" ours over it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
build="$root/build/bench"
seconds="${KES_BENCH_SECONDS:-3}"
rounds="${KES_BENCH_ROUNDS:-2}"
counts=(1000 10000)
export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"

if [ "${KES_BENCH_INSIDE:-}" = 1 ]; then
  out="$KES_BENCH_OUT"
  for round in $(seq 1 "$rounds"); do
    echo "== round $round: kesplayer (render_benchmarks, the sprite benchmarks)"
    "$build/bench/render/render_benchmarks" --benchmark_filter='^(EmptyFrameWithPasses|BareSprites|Sprites|SpritesComposed)/' \
      --benchmark_min_time="$seconds" \
      --benchmark_out="$out/ours_$round.json" --benchmark_out_format=json
    for count in "${counts[@]}"; do
      for mode in sprite batch; do
        for target in window canvas; do
          echo "== round $round: LOVE $mode $count $target"
          # An error in LOVE leaves its error screen open: it gets a time limit.
          timeout "$((seconds + 60))" love "$root/bench/render/love_sprites" "$mode" "$count" "$seconds" "$target" |
            tee "$out/love_${mode}_${count}_${target}_$round.txt"
        done
      done
    done
  done
  exit 0
fi

# KES_BENCH_SKIP_BUILD=1 runs what build/bench already holds.
if [ "${KES_BENCH_SKIP_BUILD:-}" != 1 ]; then
  source scripts/bench-love.sh
  bench_install_and_build bench-sprites render_benchmarks
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
KES_BENCH_INSIDE=1 KES_BENCH_OUT="$out" xvfb-run -a -s "-screen 0 1280x1024x24" bash "${BASH_SOURCE[0]}"

# A counter of our run named "<bench>/<count>/<0|1>" from the JSON of a
# round (CSV refuses counters that not every row has), one field a line.
ours() {
  awk -v name="\"$1/$2/$3\"," -v counter="\"$4\":" '
    $1 == "\"name\":" { found = ($2 == name) }
    found && $1 == counter { sub(/,$/, "", $2); print $2; found = 0 }' "$out/ours_$5.json"
}
love_value() { awk -v key="$4" '$1 == key { print $2 }' "$out/love_$1_$2_$3_$5.txt"; }
ratio() { awk -v a="${1:-0}" -v b="${2:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
num() { printf '%.1f' "${1:-0}"; }

echo
echo "LP_NUM_THREADS=$LP_NUM_THREADS; fps and processor ms per frame; ours/LOVE: fps over fps, and LOVE's cpu ms over ours"
printf '%-5s %-6s %-10s %7s %6s %7s %6s %7s %6s %7s %6s %9s %9s %6s %8s\n' round count mode "ours" "cpu" "compos" "cpu" \
  "LOVEwin" "cpu" "LOVEcnv" "cpu" "fps/win" "cpu/win" "bare" "cpu/bare"
for round in $(seq 1 "$rounds"); do
  printf '%-5s %-6s %-10s %7s %6s %7s\n' "$round" 0 empty "$(num "$(ours Sprites 0 0 fps "$round")")" \
    "$(num "$(ours Sprites 0 0 cpu_ms "$round")")" "$(num "$(ours SpritesComposed 0 0 fps "$round")")"
  for count in "${counts[@]}"; do
    for mode in sprite batch; do
      batched=0
      label="per-sprite"
      if [ "$mode" = batch ]; then
        batched=1
        label="batched"
      fi
      fps="$(ours Sprites "$count" "$batched" fps "$round")"
      cpu="$(ours Sprites "$count" "$batched" cpu_ms "$round")"
      wfps="$(love_value "$mode" "$count" window fps "$round")"
      wcpu="$(love_value "$mode" "$count" window cpu_ms "$round")"
      bare="$(ours BareSprites "$count" "$batched" cpu_ms "$round")"
      printf '%-5s %-6s %-10s %7s %6s %7s %6s %7s %6s %7s %6s %9s %9s %6s %8s\n' "$round" "$count" "$label" \
        "$(num "$fps")" "$(num "$cpu")" \
        "$(num "$(ours SpritesComposed "$count" "$batched" fps "$round")")" \
        "$(num "$(ours SpritesComposed "$count" "$batched" cpu_ms "$round")")" \
        "$(num "$wfps")" "$(num "$wcpu")" \
        "$(num "$(love_value "$mode" "$count" canvas fps "$round")")" "$(num "$(love_value "$mode" "$count" canvas cpu_ms "$round")")" \
        "$(ratio "$fps" "$wfps")" "$(ratio "$wcpu" "$cpu")" "$(num "$bare")" "$(ratio "$cpu" "$bare")"
    done
  done
done
