#!/usr/bin/env bash
# The script sprite benchmark against LOVE 11.4 in one Xvfb run at 1280 x 720:
# a Lua draw function drawing moving 32 x 32 Sprites with graphics.drawSprite
# (lua_benchmarks' ScriptSprites), the same quads drawn by C++ through the
# graphics manager (DirectSprites, the baseline of the same run), both drawn
# as the player draws (straight into the back buffer), and LOVE
# drawing the same scene with one love.graphics.draw per sprite
# (bench/render/love_sprites), then a table of processor ms per frame and
# ours over LOVE's; the target is at most 1.25 at 10,000 sprites.
# KES_BENCH_SECONDS: seconds measured per row (default 3); KES_BENCH_ROUNDS:
# rounds, each running ours and then LOVE (default 2); KES_BENCH_JOBS: build
# jobs (default all processors); KES_BENCH_SKIP_BUILD=1 runs what build/bench
# holds; LP_NUM_THREADS: llvmpipe's threads, the same for both (default 0).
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
    echo "== round $round: kesplayer (lua_benchmarks, DirectSprites and ScriptSprites)"
    "$build/bench/lua/lua_benchmarks" --benchmark_filter='^(DirectSprites|ScriptSprites)/' \
      --benchmark_min_time="$seconds" --benchmark_out="$out/ours_$round.json" --benchmark_out_format=json
    for count in "${counts[@]}"; do
      echo "== round $round: LOVE sprite $count"
      timeout "$((seconds + 60))" love "$root/bench/render/love_sprites" sprite "$count" "$seconds" window |
        tee "$out/love_${count}_$round.txt"
    done
  done
  exit 0
fi

# KES_BENCH_SKIP_BUILD=1 runs what build/bench already holds.
if [ "${KES_BENCH_SKIP_BUILD:-}" != 1 ]; then
  source scripts/bench-love.sh
  bench_install_and_build bench-script-sprites lua_benchmarks
fi

out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
KES_BENCH_INSIDE=1 KES_BENCH_OUT="$out" xvfb-run -a -s "-screen 0 1280x1024x24" bash "${BASH_SOURCE[0]}"

# A counter of our row "<bench>/<count>/real_time" in the JSON of a round.
ours() {
  awk -v name="\"$1/$2/real_time\"," -v counter="\"$3\":" '
    $1 == "\"name\":" { found = ($2 == name) }
    found && $1 == counter { sub(/,$/, "", $2); print $2; found = 0 }' "$out/ours_$4.json"
}
love_value() { awk -v key="$2" '$1 == key { print $2 }' "$out/love_$1_$3.txt"; }
ratio() { awk -v a="${1:-0}" -v b="${2:-0}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
num() { printf '%.1f' "${1:-0}"; }

echo
echo "LP_NUM_THREADS=$LP_NUM_THREADS; processor ms per frame (fps); ours/LOVE: script cpu over LOVE's (target <= 1.25)"
printf '%-5s %-6s %16s %16s %16s %9s %11s\n' round count "script" "direct" "LOVE" "ours/LOVE" "script/dir"
for round in $(seq 1 "$rounds"); do
  for count in "${counts[@]}"; do
    script="$(ours ScriptSprites "$count" cpu_ms "$round")"
    direct="$(ours DirectSprites "$count" cpu_ms "$round")"
    love="$(love_value "$count" cpu_ms "$round")"
    printf '%-5s %-6s %16s %16s %16s %9s %11s\n' "$round" "$count" \
      "$(num "$script") ($(num "$(ours ScriptSprites "$count" fps "$round")"))" \
      "$(num "$direct") ($(num "$(ours DirectSprites "$count" fps "$round")"))" \
      "$(num "$love") ($(num "$(love_value "$count" fps "$round")"))" \
      "$(ratio "$script" "$love")" "$(ratio "$script" "$direct")"
  done
done
